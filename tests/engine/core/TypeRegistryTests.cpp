// Class discovery: modules, names, assignability, factories, static methods.
#include "engine/core/GameObject.h"
#include "engine/core/TypeRegistry.h"
#include "support/EngineFixture.h"

using namespace Engine;
using Parlor::Testing::EngineFixture;

namespace Game {
// Left out of the registry on purpose, to exercise failed lookups and the fallback name.
class Unregistered : public Component {};
class Base : public Behaviour {};
class Derived : public Base {};
// Registered later although it is not a component, so creating a component from it has to fail.
class Plain {};
template <class T>
class Wrapper : public Component {};
} // namespace Game

namespace {

// Registers three types in two modules before each test, and the expected counts and orders below
// depend on exactly this set.
class Registry : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // No short name is given, so it has to be derived from the full one. Bases are plain
        // strings and need not be registered themselves, as with Game.IThing.
        TypeRegistry::Register<Game::Base>(
            {.module = "Parlor.Game", .fullName = "Game.Base", .bases = {"Engine.Behaviour", "Game.IThing"}});
        // Lists just its direct base; anything further up must be reached through the entry for
        // Game.Base.
        TypeRegistry::Register<Game::Derived>({.module = "Parlor.Game",
                                               .name = "Derived",
                                               .fullName = "Game.Derived",
                                               .bases = {"Game.Base"},
                                               .attributes = {"Console"}});
        TypeRegistry::Register<Game::Plain>({.module = "Parlor.Other",
                                             .fullName = "Game.Plain",
                                             .staticMethods = {{"Twice", [](std::vector<std::any> args) -> std::any {
                                                                    // Arguments arrive type-erased. A missing one makes
                                                                    // at() throw, and one that does not hold exactly an
                                                                    // int makes any_cast throw.
                                                                    return std::any_cast<int>(args.at(0)) * 2;
                                                                }}}});
    }
};

TEST_F(Registry, ModulesListTheirTypesInRegistrationOrder) {
    auto types = TypeRegistry::TypesOf("Parlor.Game");
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0]->fullName, "Game.Base");
    EXPECT_EQ(types[0]->name, "Base") << "short name defaults to the last part";
    EXPECT_EQ(types[1]->fullName, "Game.Derived");
    EXPECT_TRUE(types[1]->HasAttribute("Console"));
    EXPECT_FALSE(types[0]->HasAttribute("Console"));
    EXPECT_TRUE(TypeRegistry::TypesOf("No.Such.Module").empty());
    EXPECT_EQ(TypeRegistry::FindModule("No.Such.Module"), nullptr);
    ASSERT_NE(TypeRegistry::FindModule("Parlor.Other"), nullptr);

    // Registering a full name again updates the entry in place, and may move it.
    TypeRegistry::Register<Game::Base>({.module = "Parlor.Other", .fullName = "Game.Base"});
    // The move leaves Derived alone in Parlor.Game, from 2 to 1, and Base joins Plain in
    // Parlor.Other, from 1 to 2.
    EXPECT_EQ(TypeRegistry::TypesOf("Parlor.Game").size(), 1u);
    EXPECT_EQ(TypeRegistry::TypesOf("Parlor.Other").size(), 2u);
    // The lookup by C++ type and the one by name must still reach the same entry after the move.
    EXPECT_EQ(TypeRegistry::Find<Game::Base>(), TypeRegistry::Find("Game.Base"));
}

TEST_F(Registry, LookupsByFullNameShortNameAndCppType) {
    const TypeInfo* derived = TypeRegistry::Find("Game.Derived");
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(TypeRegistry::Find<Game::Derived>(), derived);
    EXPECT_EQ(TypeRegistry::FindByName("Derived"), derived);
    // FindByName accepts both short and full names, unlike Find.
    EXPECT_EQ(TypeRegistry::FindByName("Game.Derived"), derived);
    EXPECT_EQ(TypeRegistry::Find("Derived"), nullptr) << "Find takes full names only";
    EXPECT_EQ(TypeRegistry::Find<Game::Unregistered>(), nullptr);
}

TEST_F(Registry, AssignabilityFollowsRegisteredBasesTransitively) {
    const TypeInfo& derived = *TypeRegistry::Find("Game.Derived");
    EXPECT_TRUE(TypeRegistry::IsAssignable(derived, "Game.Derived"));
    EXPECT_TRUE(TypeRegistry::IsAssignable(derived, "Game.Base"));
    // The path runs from Game.Derived to Game.Base and then to Game.IThing, where a match on the
    // name is enough because no entry exists to follow.
    EXPECT_TRUE(TypeRegistry::IsAssignable(derived, "Game.IThing")) << "an unregistered interface of a base";
    EXPECT_FALSE(TypeRegistry::IsAssignable(derived, "Game.Plain"));
    EXPECT_FALSE(TypeRegistry::IsAssignable(*TypeRegistry::Find("Game.Base"), "Game.Derived"));

    // A cycle in the registered bases ends instead of recursing for ever.
    TypeRegistry::Add({.module = "M", .fullName = "Loop.A", .bases = {"Loop.B"}});
    TypeRegistry::Add({.module = "M", .fullName = "Loop.B", .bases = {"Loop.A"}});
    // The walk goes from Loop.A to Loop.B and back to Loop.A, and must then give up and report no
    // match.
    EXPECT_FALSE(TypeRegistry::IsAssignable(*TypeRegistry::Find("Loop.A"), "Game.Base"));
}

TEST_F(Registry, ComponentsAreMadeByNameAndFoundByBaseName) {
    // Both failures give null, whether the type is registered but unsuitable or the name is
    // unknown.
    EXPECT_EQ(TypeRegistry::CreateComponent("Game.Plain"), nullptr) << "not a component";
    EXPECT_EQ(TypeRegistry::CreateComponent("Nope"), nullptr);
    auto made = TypeRegistry::CreateComponent("Derived");
    ASSERT_NE(made, nullptr);
    // The cast checks the real C++ type of the object, not just the name recorded for it.
    EXPECT_NE(dynamic_cast<Game::Derived*>(made.get()), nullptr);
    EXPECT_EQ(made->TypeName(), "Derived");

    GameObject* go = GameObject::Create("holder");
    // Ownership moves to the game object, so made must not be used from here on; the returned
    // pointer is the one to keep.
    Component* attached = go->Attach(std::move(made));
    EXPECT_TRUE(TypeRegistry::IsInstanceOf(*attached, "Base"));
    EXPECT_TRUE(TypeRegistry::IsInstanceOf(*attached, "Game.Base"));
    EXPECT_FALSE(TypeRegistry::IsInstanceOf(*attached, "Plain"));
    // Asking for a base name finds the derived component, so the lookup by name follows the
    // registered bases.
    EXPECT_EQ(go->GetComponent("Base"), attached);
    EXPECT_EQ(go->GetComponent("Derived"), attached);
}

TEST_F(Registry, TypeNameFallsBackToTheCppNameWithoutNamespaces) {
    // These objects belong to no game object, so TypeName has to work without an owner.
    Game::Unregistered plain;
    Game::Wrapper<Game::Plain> wrapper;
    Game::Base base;
    EXPECT_EQ(plain.TypeName(), "Unregistered");
    // The outer namespace is dropped while the one inside the template argument stays, so cutting
    // at the last double colon would give the wrong name.
    EXPECT_EQ(wrapper.TypeName(), "Wrapper<Game::Plain>");
    EXPECT_EQ(base.TypeName(), "Base");
    // The view stays valid after the registry is cleared.
    std::string_view name = base.TypeName();
    TypeRegistry::Clear();
    // A string view owns no characters, so the text must be stored somewhere that clearing the
    // entries does not free.
    EXPECT_EQ(name, "Base");
    EXPECT_EQ(TypeRegistry::Find("Game.Base"), nullptr);
    EXPECT_TRUE(TypeRegistry::ModuleNames().empty());
}

TEST_F(Registry, StaticMethodsAreFoundByName) {
    const TypeInfo& plain = *TypeRegistry::Find("Game.Plain");
    const StaticMethod* twice = TypeRegistry::FindStaticMethod(plain, "Twice");
    ASSERT_NE(twice, nullptr);
    // The braces build an argument list with one int. The result is type-erased as well and has to
    // be read back as exactly the type the method returned.
    EXPECT_EQ(std::any_cast<int>((*twice)({21})), 42);
    EXPECT_EQ(TypeRegistry::FindStaticMethod(plain, "Thrice"), nullptr);
}

} // namespace
