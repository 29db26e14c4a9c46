// Class discovery, the safe file read, list and text helpers, the null test,
// the stored-settings facade and the ray-cast facade.
#include "engine/core/GameObject.h"
#include "engine/core/StoredSettings.h"
#include "framework/core/FrameworkException.h"
#include "framework/utility/AssemblyUtility.h"
#include "framework/utility/EngineObjectExtension.h"
#include "framework/utility/FileUtility.h"
#include "framework/utility/PhysicsRaycastManager.h"
#include "framework/utility/PrefsSave.h"
#include "framework/utility/System_List_Extensions.h"
#include "framework/utility/System_String_Extension.h"
#include "support/EngineFixture.h"

#include <sys/stat.h>

#include <fstream>

using namespace VFramework::Utility;
using Engine::TypeRegistry;
using Parlor::Testing::EngineFixture;

namespace {

class Utilities : public EngineFixture {
protected:
    // The cache is static and would answer the next test with this test's types, so it is cleared
    // before the engine fixture is taken down.
    void TearDown() override {
        AssemblyUtility::cache.clear();
        EngineFixture::TearDown();
    }
    // The four classes separate the filters: Window is the base, LogWindow has both the base and
    // the attribute, Helper has the attribute without the base, and Secret has neither but offers
    // a static method.
    void RegisterConsoleClasses() {
        TypeRegistry::Add({.module = "Parlor.Console", .fullName = "Console.Window"});
        TypeRegistry::Add({.module = "Parlor.Console",
                           .fullName = "Console.LogWindow",
                           .bases = {"Console.Window"},
                           .attributes = {"ConsoleWindow"}});
        TypeRegistry::Add({.module = "Parlor.Console", .fullName = "Console.Helper", .attributes = {"ConsoleWindow"}});
        TypeRegistry::Add({.module = "Parlor.Console",
                           .fullName = "Console.Secret",
                           .staticMethods = {{"Sum", [](std::vector<std::any> p) -> std::any {
                                                  // Arguments arrive untyped. at() throws when one is
                                                  // missing and any_cast when one is not exactly an
                                                  // int, so callers must pass two ints.
                                                  return std::any_cast<int>(p.at(0)) + std::any_cast<int>(p.at(1));
                                              }}}});
    }
    // Keeps the order of the input, so the comparisons also pin the order in which types are
    // listed.
    std::vector<std::string> Names(const std::vector<const Engine::TypeInfo*>& types) {
        std::vector<std::string> out;
        for (auto* t : types) out.push_back(t->fullName);
        return out;
    }
};

TEST_F(Utilities, AssemblyTypesAreListedCachedAndFiltered) {
    RegisterConsoleClasses();
    EXPECT_NE(AssemblyUtility::GetAssembly("Parlor.Console"), nullptr);
    // Types come back in the order they were registered, and this first call fills the cache.
    EXPECT_EQ(Names(AssemblyUtility::GetTypes("Parlor.Console")),
              (std::vector<std::string>{"Console.Window", "Console.LogWindow", "Console.Helper", "Console.Secret"}));
    EXPECT_EQ(AssemblyUtility::cache.count("Parlor.Console"), 1u);
    // Registered after the cache was filled, so the list keeps its four entries and the new class
    // does not show up.
    TypeRegistry::Add({.module = "Parlor.Console", .fullName = "Console.Late"});
    EXPECT_EQ(AssemblyUtility::GetTypes("Parlor.Console").size(), 4u) << "answered from the cache";

    EXPECT_EQ(Names(AssemblyUtility::GetAssignableTypes("Parlor.Console", "Console.Window")),
              std::vector<std::string>{"Console.LogWindow"})
        << "the parent itself is left out";
    // The attribute filter ignores inheritance, so Helper is listed next to LogWindow.
    EXPECT_EQ(Names(AssemblyUtility::GetAttributeTypes("Parlor.Console", "ConsoleWindow")),
              (std::vector<std::string>{"Console.LogWindow", "Console.Helper"}));
    // With false as the last argument, Helper, which has the attribute but not the base, is
    // quietly left out.
    EXPECT_EQ(
        Names(AssemblyUtility::GetAssignableAttributeTypes("Parlor.Console", "Console.Window", "ConsoleWindow", false)),
        std::vector<std::string>{"Console.LogWindow"});
    // With true the same mismatch raises. The catch is written out so that the message can be
    // compared; ADD_FAILURE covers the case where nothing is thrown.
    try {
        AssemblyUtility::GetAssignableAttributeTypes("Parlor.Console", "Console.Window", "ConsoleWindow", true);
        ADD_FAILURE() << "no error";
    } catch (const VFramework::FrameworkException& e) {
        EXPECT_STREQ(e.what(), "class Console.Helper must inherit from Console.Window.");
    }
}

TEST_F(Utilities, AnUnknownAssemblyWarnsEveryTime) {
    // Returns null without the warning: the count of two below is used up by the two GetTypes
    // calls.
    EXPECT_EQ(AssemblyUtility::GetAssembly("Nope"), nullptr);
    EXPECT_TRUE(AssemblyUtility::GetTypes("Nope").empty());
    EXPECT_TRUE(AssemblyUtility::GetTypes("Nope").empty());
    EXPECT_EQ(log.Count("Not found assembly : Nope"), 2);
    // A failed lookup is not cached, so each GetTypes call searches and warns again.
    EXPECT_EQ(AssemblyUtility::cache.count("Nope"), 0u);
}

TEST_F(Utilities, InternalStaticMethodsAreCalledByName) {
    RegisterConsoleClasses();
    // The braces build a list of std::any holding ints, the type that the registered Sum casts
    // back to.
    std::any sum = AssemblyUtility::InvokeInternalStaticMethod("Console.Secret", "Sum", {2, 3});
    EXPECT_EQ(std::any_cast<int>(sum), 5);
    // A missing method gives an empty std::any and a log line, not an exception, so callers must
    // test has_value before casting.
    EXPECT_FALSE(AssemblyUtility::InvokeInternalStaticMethod("Console.Secret", "Missing", {}).has_value());
    EXPECT_TRUE(log.Contains("Console.Secret not found method : Missing"));
    // An unknown type is reported in the same words as an unknown method; the message does not
    // tell the two apart.
    EXPECT_FALSE(AssemblyUtility::InvokeInternalStaticMethod("No.Type", "Sum", {}).has_value());
    EXPECT_TRUE(log.Contains("No.Type not found method : Sum"));
}

TEST_F(Utilities, SafeReadAllBytesReadsOrLogs) {
    // The explicit length keeps the zero byte, where a plain C string would end. Together with the
    // 0xFF byte it shows that the content is not treated as text.
    std::string bytes("lua\0\xff bytes", 10);
    auto path = temp / "script.lua.txt";
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // mode is changed and the file is read.
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), 0444);
    // The file is read-only (0444) at this point; the read succeeds and leaves the owner's write
    // permission set.
    auto read = FileUtility::SafeReadAllBytes(path.string());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, bytes);
    EXPECT_TRUE((std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write) !=
                std::filesystem::perms::none)
        << "attributes back to normal";

    // An empty path is reported on its own, with a message different from the one for a missing
    // file.
    EXPECT_FALSE(FileUtility::SafeReadAllBytes(""));
    EXPECT_TRUE(log.Contains("File string  IsNullOrEmpty"));
    auto missing = (temp / "missing.txt").string();
    EXPECT_FALSE(FileUtility::SafeReadAllBytes(missing));
    EXPECT_TRUE(log.Contains("File " + missing + " does not exits"));
    EXPECT_FALSE(FileUtility::SafeReadAllBytes(temp.path().string())) << "a folder is no file";
    // One error each for the empty path, the missing file and the folder; the successful read
    // added none.
    EXPECT_EQ(log.CountOf(Engine::LogType::Error), 3);
}

TEST_F(Utilities, ListHelpers) {
    std::vector<int> list{1, 2, 3};
    // Shift removes the first element and returns it, so the list itself is changed.
    EXPECT_EQ(System_List_Extensions::Shift(list), 1);
    EXPECT_EQ(list, (std::vector<int>{2, 3}));
    // The new items go in front in their given order, and the result is the new size: 2 + 2 = 4.
    EXPECT_EQ(System_List_Extensions::UnShift(list, {7, 8}), 4);
    EXPECT_EQ(list, (std::vector<int>{7, 8, 2, 3}));
    // A null list is accepted and gives 0. The element type is spelled out because it cannot be
    // deduced from nullptr.
    EXPECT_EQ(System_List_Extensions::UnShift<int>(nullptr, {1}), 0);
    // Filter returns the matches in list order as a new vector.
    EXPECT_EQ(System_List_Extensions::Filter(list, [](int v) { return v % 2 == 0; }), (std::vector<int>{8, 2}));
    std::vector<std::string> empty;
    try {
        // With nothing to remove, Shift raises instead of returning a default value.
        System_List_Extensions::Shift(empty);
        ADD_FAILURE() << "no error";
    } catch (const VFramework::FrameworkException& e) {
        EXPECT_STREQ(e.what(), "list count <=0");
    }
}

TEST_F(Utilities, TextHelpersCutAtTheLastMark) {
    // Both helpers look for the last mark in the whole text. RemoveExtension does not stop at a
    // slash, so "dir.v2/file" is cut at the folder's dot to "dir". Without a mark the text comes
    // back unchanged, and a slash at position 0 leaves an empty folder.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        // input, RemoveExtension, RemoveFileName
        {"Assets/a.b/c.lua.txt", "Assets/a.b/c.lua", "Assets/a.b"},
        {"dir.v2/file", "dir", "dir.v2"},
        {"name", "name", "name"},
        {"", "", ""},
        {"/root.txt", "/root", ""},
        {"trailing/", "trailing/", "trailing"},
    };
    for (auto& [in, noExt, folder] : cases) {
        EXPECT_EQ(System_String_Extension::RemoveExtension(in), noExt) << in;
        EXPECT_EQ(System_String_Extension::RemoveFileName(in), folder) << in;
    }
}

TEST_F(Utilities, IsNullSeesDestroyedObjectsThroughRefs) {
    Engine::GameObject* go = Engine::GameObject::Create("thing");
    // Taken while the object is alive, so the same Ref can be asked before and after the
    // destruction.
    Engine::Ref<Engine::GameObject> ref(go);
    EXPECT_TRUE(EngineObjectExtension::IsNull(static_cast<const Engine::Object*>(nullptr)));
    EXPECT_FALSE(EngineObjectExtension::IsNull(go));
    EXPECT_FALSE(EngineObjectExtension::IsNull(ref));
    // From here on the Ref is asked instead of go, because the raw pointer cannot tell that its
    // object is gone.
    Engine::DestroyImmediate(go);
    EXPECT_TRUE(EngineObjectExtension::IsNull(ref));
    // A Ref that was never set counts as null, just like one whose object was destroyed.
    EXPECT_TRUE(EngineObjectExtension::IsNull(Engine::Ref<Engine::GameObject>()));
}

TEST_F(Utilities, PrefsSaveStoresBoolsAsIntegers) {
    PrefsSave::SetBool("sound", true);
    EXPECT_EQ(Engine::StoredSettings::GetInt("sound"), 1);
    PrefsSave::SetBool("sound", false);
    // The fallback of -1 differs from 0, so this proves that false is stored as 0 and not merely
    // absent.
    EXPECT_EQ(Engine::StoredSettings::GetInt("sound", -1), 0);
    PrefsSave::SetInt("five", 5);
    // 5 reads as true, so a stored value need not be exactly 1.
    EXPECT_TRUE(PrefsSave::GetBool("five", false));
    // A missing key returns the caller's fallback, shown with both values so that a fixed answer
    // could not pass.
    EXPECT_TRUE(PrefsSave::GetBool("missing", true));
    EXPECT_FALSE(PrefsSave::GetBool("missing", false));
    EXPECT_EQ(PrefsSave::GetInt("missing"), 0);
    PrefsSave::SetString("name", "玩家");
    EXPECT_EQ(PrefsSave::GetString("name"), "玩家");
    EXPECT_EQ(PrefsSave::GetString("missing"), "");
    PrefsSave::Save();
    // The settings go through Save, Reset and Load, so the name is read back from what Save
    // stored.
    Engine::StoredSettings::Reset();
    Engine::StoredSettings::Load();
    EXPECT_EQ(PrefsSave::GetString("name"), "玩家");
    PrefsSave::DeleteKey("name");
    EXPECT_FALSE(Engine::StoredSettings::HasKey("name"));
    // "five" was stored above and not deleted singly, so its absence afterwards is due to
    // DeleteAll.
    PrefsSave::DeleteAll();
    EXPECT_FALSE(Engine::StoredSettings::HasKey("five"));
}

TEST_F(Utilities, RaycastsForwardToThePhysics) {
    Engine::GameObject* box = Engine::GameObject::Create("box");
    // The box is centred 5 ahead of the ray's origin, so with a size of 1 its near face is at 4.5.
    box->transform()->SetPosition({0, 0, 5});
    box->AddComponent<Engine::BoxCollider>()->layer = 3;
    Engine::Ray ray({0, 0, 0}, {0, 0, 1});
    EXPECT_TRUE(PhysicsRaycastManager::Raycast(ray));
    // The ray ends at 2, well before the near face at 4.5.
    EXPECT_FALSE(PhysicsRaycastManager::Raycast(ray, 2.0f));
    EXPECT_TRUE(PhysicsRaycastManager::Raycast(ray, 10.0f, Engine::DefaultRaycastLayers));
    Engine::RaycastHit hit;
    ASSERT_TRUE(PhysicsRaycastManager::RaycastByHitInfo(ray, hit));
    // The distance runs to the surface, not the centre: 5 - 0.5 = 4.5.
    EXPECT_NEAR(hit.distance, 4.5f, 1e-4);
    // 4.0 is beyond the earlier limit of 2 but still short of the face, so the limit applies in
    // this form as well.
    EXPECT_FALSE(PhysicsRaycastManager::RaycastByHitInfo(ray, hit, 4.0f));
    // With a layer mask of 0, the result is compared with the direct call instead of a fixed
    // value: the facade has to pass the mask on unchanged.
    EXPECT_EQ(PhysicsRaycastManager::RaycastByHitInfo(ray, hit, 10.0f, 0),
              Engine::Physics::Raycast(ray, hit, 10.0f, 0));
}

} // namespace
