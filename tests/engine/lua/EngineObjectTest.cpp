// Engine objects in Lua are weak handles: they read as null once destroyed
// and touching one then raises a clear error.
#include "engine/core/GameObject.h"
#include "engine/lua/Lua.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Engine::Lua;
using ::testing::HasSubstr;

namespace {

// A small engine object of its own type, for testing what Lua sees before and after its
// destruction.
class Prop : public Engine::Object {
public:
    using Object::Object;
    int Weight() const { return 3; }
    // The object table takes ownership and the returned pointer is only borrowed. That is why the
    // tests end such an object with DestroyImmediate and not with delete.
    static Prop* Make(std::string name) { return Engine::ObjectTable::Adopt(std::make_unique<Prop>(std::move(name))); }
};

// A free function that takes the object as its first parameter, so it can serve as a property
// getter. It is registered without a setter.
std::string NameOf(Engine::Object* o) { return o->name(); }

class EngineObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The name property, GetInstanceID and IsNull are registered once on the base; Prop and
        // GameObject below name that base and add only their own members.
        Class<Engine::Object>(env, "Engine.Object")
            .Property("name", &NameOf)
            .Method("GetInstanceID", &Engine::Object::GetInstanceID)
            .RawStatic("IsNull", &IsNullFunction);
        Class<Prop>(env, "Engine.Prop")
            .Base<Engine::Object>()
            .Static("Make", &Prop::Make)
            .Method("Weight", &Prop::Weight);
        Class<Engine::GameObject>(env, "Engine.GameObject")
            .Base<Engine::Object>()
            .Method("SetActive", &Engine::GameObject::SetActive)
            .Property("activeSelf", &Engine::GameObject::activeSelf);
    }
    // Returns the message so that a check can match part of it; "no error" marks a script that did
    // not fail.
    std::string ErrorOf(const std::string& code) {
        try {
            env.DoString(code, "test");
        } catch (const LuaError& e) {
            return e.what();
        }
        return "no error";
    }
    LuaEnv env;
};

} // namespace

TEST_F(EngineObjectTest, DestroyedObjectsReadAsNull) {
    env.DoString("p = Engine.Prop.Make('crate')");
    EXPECT_EQ(env.DoString("return p.name, p:Weight(), Engine.Object.IsNull(p)")[0].AsString(), "crate");
    Prop* raw = env.Global().Get<Prop*>("p");
    ASSERT_NE(raw, nullptr);
    // Destroys the object from C++ while the Lua global p still refers to it, which leaves a
    // handle without a target.
    Engine::DestroyImmediate(raw);
    EXPECT_TRUE(env.DoString("return Engine.Object.IsNull(p), Engine.Object.IsNull(nil)")[0].AsBool());
    EXPECT_THAT(ErrorOf("return p.name"), HasSubstr("attempt to index a destroyed Engine.Prop (field 'name')"));
    EXPECT_THAT(ErrorOf("p:Weight()"), HasSubstr("destroyed"));
    EXPECT_THAT(ErrorOf("p.name = 'x'"), HasSubstr("destroyed"));
    // tostring is an exception among the uses of a destroyed handle: it does not raise, so a
    // script can still print one.
    EXPECT_THAT(env.DoString("return tostring(p)")[0].AsString(), HasSubstr("Engine.Prop (destroyed)"));
    // A method taken before the destroy fails at the call, not in C++.
    env.DoString("q = Engine.Prop.Make('box') w = q.Weight");
    // w still holds the method, so the call below involves no lookup on q and the check has to
    // happen in the call itself.
    Engine::DestroyImmediate(env.Global().Get<Prop*>("q"));
    EXPECT_THAT(ErrorOf("w(q)"), HasSubstr("the Engine.Prop was destroyed (check IsNull before using it)"));
    // Passing a destroyed object to C++ reads as an error, never a dangling pointer.
    EXPECT_THROW(env.Global().Get<Prop*>("q"), LuaError);
}

TEST_F(EngineObjectTest, SceneObjectsThroughTheirBase) {
    Engine::GameObject* go = Engine::GameObject::Create("Door");
    env.Global().Set("go", go);
    // The chunk returns two values and index 1 is the second, activeSelf.
    EXPECT_EQ(env.DoString("go:SetActive(false) return go.name, go.activeSelf")[1].AsBool(), false);
    EXPECT_FALSE(go->activeSelf());
    // Lua and C++ must report the same instance ID, which shows that the handle leads to this very
    // object.
    EXPECT_EQ(env.DoString("return go:GetInstanceID()")[0].AsInteger(), go->GetInstanceID());
    Engine::DestroyImmediate(go);
    EXPECT_TRUE(env.DoString("return Engine.Object.IsNull(go)")[0].AsBool());
    EXPECT_THAT(ErrorOf("go:SetActive(true)"), HasSubstr("destroyed Engine.GameObject"));
    // A new object in the same slot is not mistaken for the old one.
    Prop* fresh = Prop::Make("fresh");
    env.Global().Set("fresh", fresh);
    // Both halves matter: the old handle must stay null although a new object exists, and the new
    // handle must not be null.
    EXPECT_TRUE(env.DoString("return Engine.Object.IsNull(go) and not Engine.Object.IsNull(fresh)")[0].AsBool());
    Engine::DestroyImmediate(fresh);
}
