// Class registration: methods and overloads, fields and properties, statics,
// singletons, enums, inheritance, conversions and errors across the boundary.
#include "engine/lua/Lua.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Engine::Lua;
using ::testing::HasSubstr;

namespace {

// The values run from 0 to 3 without a gap. Next relies on that for its modulo 4, and the enum
// test relies on 9 being no member.
enum class Layer { Music = 0, Ambient = 1, Voice = 2, Sound = 3 };

// The virtual functions make the type polymorphic, so the dynamic type behind a Shape pointer can
// be found at run time. The inheritance test needs this: it expects a Shape* to a Square to arrive
// in Lua as a Square.
struct Shape {
    virtual ~Shape() = default;
    virtual std::string Kind() const { return "shape"; }
    int sides = 0;
};

struct Square : Shape {
    std::string Kind() const override { return "square"; }
    double side = 1;
};

class Player {
public:
    // The function-local static is built on the first call and lives until the program ends, so
    // the tests share one Player even though each has its own LuaEnv. SetUp undoes per-object
    // changes by assigning a new Player over it.
    static Player* Instance() {
        static Player player;
        return &player;
    }
    // Changes the object, unlike the other two overloads. The return value is the running total,
    // so on a fresh player Add(2) and then Add(3) gives 5, which shows that both calls reached the
    // same object.
    int Add(int a) { return total += a; }
    double Add(double a, double b) const { return a + b; }
    std::string Add(const std::string& s) { return s + "!"; }
    // 4611686018427387903 doubled is 9223372036854775806, one below the int64_t maximum. A detour
    // through a double would lose the low digits, so the test's exact compare would catch it.
    int64_t Twice(int64_t v) const { return v * 2; }
    // int8_t holds -128 to 127, so an argument of 300 has to be refused by the conversion before
    // this body runs.
    int8_t Small(int8_t v) const { return v; }
    // The iterators do not convert to uint8_t, so the braces pick the vector's range constructor
    // and not a list of two elements.
    std::vector<uint8_t> Reverse(std::vector<uint8_t> bytes) const { return {bytes.rbegin(), bytes.rend()}; }
    int Sum(const std::vector<int>& values) const {
        int s = 0;
        for (int v : values) s += v;
        return s;
    }
    std::vector<std::string> Words() const { return {"a", "b"}; }
    // Wraps at the end: Sound is 3, (3 + 1) % 4 is 0, so Music follows Sound.
    Layer Next(Layer l) const { return Layer((int(l) + 1) % 4); }
    // Null is a valid argument and gives "none". Kind is called virtually while sides is read from
    // the base, so a Square with four sides gives "square:4".
    std::string Describe(const Shape* s) const { return s ? s->Kind() + ":" + std::to_string(s->sides) : "none"; }
    // Points into this Player, which keeps ownership. The member does not move, so repeated calls
    // return the same address and Lua can compare the results as equal.
    Shape* Favourite() { return &square; }
    void Fail(const std::string& why) { throw std::runtime_error(why); }
    const std::string& GetLabel() const { return label; }
    void SetLabel(std::string l) { label = std::move(l); }
    // Stores only a weak_ptr in made, so the returned shared_ptr is the sole owner. Once the
    // caller's copies are gone, made.expired() turns true, and the test reads from that whether
    // Lua let go.
    static std::shared_ptr<Square> MakeSquare(double side) {
        auto s = std::make_shared<Square>();
        s->side = side;
        made = s;
        return s;
    }
    static int Version() { return 7; }
    // The statics here are not part of the object, so the assignment in SetUp leaves them as they
    // are; only the non-static fields below go back to their defaults.
    static inline std::weak_ptr<Square> made;
    static inline bool verbose = false;

    // The property test divides this by 4 and expects 0.25, so it depends on the starting value of
    // 1.
    static inline double volume = 1;
    int total = 0;
    std::string name = "p";
    // Not const, because a const member would delete the assignment operator SetUp uses. Lua's
    // writes are refused by the ReadOnly registration alone.
    int id = 99;
    std::string label = "L";
    Square square;
};

struct Vec2 {
    float x = 0, y = 0;
    Vec2() = default;
    Vec2(float x, float y) : x(x), y(y) {}
    float Length2() const { return x * x + y * y; }
    // Takes and returns by value, so the sum shares no storage with either operand.
    Vec2 Plus(Vec2 o) const { return {x + o.x, y + o.y}; }
};

// Another layer's own conversion: a colour travels as {r, g, b}.
struct Colour {
    float r = 0, g = 0, b = 0;
};
// A free function, registered below as a static of Player to show that a static need not be a
// member. Doubling 0.25, 1 and 0 gives 0.5, 2 and 0, all exact in float.
Colour Brighter(Colour c) { return {c.r * 2, c.g * 2, c.b * 2}; }

} // namespace

// The unnamed namespace is closed around this because a specialization has to be declared in a
// namespace that encloses Engine::Lua. It must also come before SetUp registers Brighter, since
// the template may not be specialized after its first implicit use.
template <>
struct Engine::Lua::Stack<Colour> {
    // Leaves exactly one new value, the table, on the stack. Each lua_setfield pops the number
    // just pushed, so the table is at -2 whenever a number lies on top of it.
    static void Push(lua_State* L, const Colour& c) {
        lua_createtable(L, 0, 3);
        lua_pushnumber(L, c.r);
        lua_setfield(L, -2, "r");
        lua_pushnumber(L, c.g);
        lua_setfield(L, -2, "g");
        lua_pushnumber(L, c.b);
        lua_setfield(L, -2, "b");
    }
    // Reading fields may run metamethods (and raise), so it goes under Protect.
    static Colour Get(lua_State* L, int i) {
        // lua_istable runs no script code, so this check can stay outside Protect and throw a C++
        // exception that carries the argument index.
        if (!lua_istable(L, i)) throw ArgError(i, "colour table expected");
        Colour c;
        // The pushed copy becomes the one argument of the protected call. Inside the lambda the
        // table is therefore at index 1, whatever i was, even if i was relative to the top.
        lua_pushvalue(L, i);
        Protect(
            L,
            [&](lua_State* L) {
                // The order fixes the indexes used below: r lands at 2, g at 3 and b at 4.
                lua_getfield(L, 1, "r");
                lua_getfield(L, 1, "g");
                lua_getfield(L, 1, "b");
                // lua_tonumber gives 0 for a value that is not a number, so a missing channel
                // reads as 0 and raises no error. The result leaves through c, captured by
                // reference, which is why the lambda returns 0 results.
                c = {float(lua_tonumber(L, 2)), float(lua_tonumber(L, 3)), float(lua_tonumber(L, 4))};
                return 0;
            },
            0, 1);
        return c;
    }
    // Looks at the type alone and reads no field, so no metamethod can run here. Any table passes,
    // whatever it contains.
    static bool Check(lua_State* L, int i) { return lua_istable(L, i); }
};

namespace {

// GoogleTest builds a new fixture for each test, so the LuaEnv and its registrations are always
// fresh, while the Player behind them is the shared static one.
class BindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Square below registers only its own field and names Shape as its base; Kind and sides
        // reach a Square in Lua through that link.
        Class<Shape>(env, "Test.Shape").Method("Kind", &Shape::Kind).Field("sides", &Shape::sides);
        Class<Square>(env, "Test.Square").Base<Shape>().Field("side", &Square::side);
        // The Constructor entry is what makes the class table callable, as in Test.Vec2(3, 4).
        Class<Vec2>(env, "Test.Vec2")
            .Constructor<float, float>()
            .Field("x", &Vec2::x)
            .Field("y", &Vec2::y)
            .Method("Length2", &Vec2::Length2)
            .Method("Plus", &Vec2::Plus);
        Enum<Layer>(
            env, "VFramework.Audio.EAudioLayer",
            {{"Music", Layer::Music}, {"Ambient", Layer::Ambient}, {"Voice", Layer::Voice}, {"Sound", Layer::Sound}});
        // Add is overloaded, so pick has to name the exact signature of each member pointer. The
        // three share one Lua name and the arguments choose: Add(2) takes the int version,
        // Add(1.5, 2) the double one and Add('hey') the string one. The unary plus turns a
        // captureless lambda into a plain function pointer, whose parameter and return types can
        // be deduced. Doubled has no field of its own: it reads and writes total.
        Class<Player>(env, "VFramework.Game.Player")
            .Singleton(&Player::Instance)
            .Method("Add", pick<int (Player::*)(int)>(&Player::Add))
            .Method("Add", pick<double (Player::*)(double, double) const>(&Player::Add))
            .Method("Add", pick<std::string (Player::*)(const std::string&)>(&Player::Add))
            .Method("Twice", &Player::Twice)
            .Method("Small", &Player::Small)
            .Method("Reverse", &Player::Reverse)
            .Method("Sum", &Player::Sum)
            .Method("Words", &Player::Words)
            .Method("Next", &Player::Next)
            .Method("Describe", &Player::Describe)
            .Method("Favourite", &Player::Favourite)
            .Method("Fail", &Player::Fail)
            .Static("Brighter", &Brighter)
            .Static("MakeSquare", &Player::MakeSquare)
            .StaticProperty("Version", &Player::Version)
            .StaticField("verbose", &Player::verbose)
            .Field("total", &Player::total)
            .Field("name", &Player::name)
            .ReadOnly("id", &Player::id)
            .Property("Label", &Player::GetLabel, &Player::SetLabel)
            .Property(
                "Doubled", +[](Player* p) { return p->total * 2; }, +[](Player* p, int v) { p->total = v / 2; })
            .StaticProperty(
                "Volume", +[]() { return Player::volume; }, +[](double v) { Player::volume = v; });
        // The assignment on the next line resets the object in place, so total is 0 again and the
        // address that Lua and the tests hold stays the same.
        player = Player::Instance();
        *player = Player();
    }

    // Gives the first result, or nil when the chunk returns nothing. A script error is not caught
    // here and fails the test as an exception.
    LuaValue Run(const std::string& code) {
        auto r = env.DoString(code, "test");
        return r.empty() ? LuaValue() : r[0];
    }
    // The "no error" text makes a script that wrongly succeeds fail its HasSubstr check with a
    // readable message. Only LuaError is caught.
    std::string ErrorOf(const std::string& code) {
        try {
            env.DoString(code, "test");
        } catch (const LuaError& e) {
            return e.what();
        }
        return "no error";
    }

    LuaEnv env;
    Player* player = nullptr;
};

} // namespace

TEST_F(BindingTest, SingletonMethodsAndOverloads) {
    auto p = "local p = VFramework.Game.Player.Instance ";
    // Both calls run on a total of 0: 2, then 2 + 3 = 5. The C++ side must see the same 5, so Lua
    // works on the object itself and not on a copy.
    EXPECT_EQ(Run(std::string(p) + "p:Add(2) return p:Add(3)").AsInteger(), 5);
    EXPECT_EQ(player->total, 5);
    EXPECT_DOUBLE_EQ(Run(std::string(p) + "return p:Add(1.5, 2)").AsNumber(), 3.5);
    EXPECT_EQ(Run(std::string(p) + "return p:Add('hey')").AsString(), "hey!");
    // A boolean fits none of the three overloads, and the message lists the argument types so the
    // script author can see what was passed.
    EXPECT_THAT(ErrorOf(std::string(p) + "p:Add(true)"),
                HasSubstr("VFramework.Game.Player.Add: no overload takes (boolean)"));
    // A message too long for a short string: the asan run sees it leak if it is built in C++.
    EXPECT_THAT(ErrorOf(std::string(p) + "p:Add(true, {}, print)"),
                HasSubstr("VFramework.Game.Player.Add: no overload takes (boolean, table, function)"));
    EXPECT_TRUE(Run("return VFramework.Game.Player.Instance == VFramework.Game.Player.Instance").AsBool());
    // Read without a call: a static property runs its getter on access.
    EXPECT_EQ(Run("return VFramework.Game.Player.Version").AsInteger(), 7);
}

TEST_F(BindingTest, FieldsAndProperties) {
    // The Label line runs both accessors: the getter yields "L" and the setter stores "L2".
    Run("local p = VFramework.Game.Player.Instance p.name = 'Ann' p.Label = p.Label .. '2' p.total = 4");
    EXPECT_EQ(player->name, "Ann");
    EXPECT_EQ(player->label, "L2");
    EXPECT_EQ(player->total, 4);
    EXPECT_EQ(Run("return VFramework.Game.Player.Instance.id").AsInteger(), 99);
    EXPECT_THAT(ErrorOf("VFramework.Game.Player.Instance.id = 1"), HasSubstr("VFramework.Game.Player.id is read-only"));
    EXPECT_THAT(ErrorOf("VFramework.Game.Player.Instance.nope = 1"),
                HasSubstr("VFramework.Game.Player has no member 'nope' to set"));
    // Reading an unknown name gives nil as on a plain table, while writing one, as above, is an
    // error.
    EXPECT_TRUE(Run("return VFramework.Game.Player.Instance.nope").IsNil());
    EXPECT_THAT(ErrorOf("VFramework.Game.Player.Instance.total = 'x'"),
                HasSubstr("bad value for 'VFramework.Game.Player.total' (number expected, got string)"));
    // The setter stores 10 / 2 = 5 in total and the getter returns 5 * 2 = 10, so the checks cover
    // both directions.
    EXPECT_EQ(Run("local p = VFramework.Game.Player.Instance p.Doubled = 10 return p.Doubled").AsInteger(), 10);
    EXPECT_EQ(player->total, 5);
    EXPECT_DOUBLE_EQ(Run("local P = VFramework.Game.Player P.Volume = P.Volume / 4 return P.Volume").AsNumber(), 0.25);
    Run("VFramework.Game.Player.verbose = true");
    EXPECT_TRUE(Player::verbose);
    EXPECT_THAT(ErrorOf("VFramework.Game.Player.Version = 3"),
                HasSubstr("VFramework.Game.Player.Version is read-only"));
    EXPECT_THAT(ErrorOf("VFramework.Game.Player.Instance = 3"), HasSubstr("read-only"));
}

TEST_F(BindingTest, Conversions) {
    auto p = std::string("local p = VFramework.Game.Player.Instance ");
    EXPECT_EQ(Run(p + "return p:Twice(4611686018427387903)").AsInteger(), 9223372036854775806);
    EXPECT_EQ(Run(p + "return math.type(p:Twice(3))").AsString(), "integer");
    EXPECT_EQ(Run(p + "return p:Twice(3.0)").AsInteger(), 6); // a float with an exact integer value is accepted
    // The doubled backslash leaves the \0 escape for Lua to read. The expected string needs its
    // explicit length of 3, or it would end at the zero byte.
    EXPECT_EQ(Run(p + "return p:Reverse('a\\0b')").AsString(), std::string("b\0a", 3));
    EXPECT_EQ(Run(p + "return p:Sum({1, 2, 3})").AsInteger(), 6);
    EXPECT_EQ(Run(p + "local w = p:Words() return w[1] .. w[2] .. #w").AsString(), "ab2");
    EXPECT_EQ(Run(p + "return p:Add(12)").AsInteger(), 12);
    // Each call is run after the prefix p and its error must contain the given text. In p.Twice(2)
    // the dot passes no object, so the 2 lands in the place of self. Describe(p) hands over a
    // registered object of an unrelated class, which must not be taken for a Shape.
    struct Case {
        const char* call;
        const char* error;
    } cases[] = {
        {"p:Twice(1.5)", "bad argument #1 to 'VFramework.Game.Player.Twice' (number has no integer representation)"},
        {"p:Small(300)", "bad argument #1 to 'VFramework.Game.Player.Small' (number out of range)"},
        {"p:Sum({1, 'x'})", "bad argument #1 to 'VFramework.Game.Player.Sum' (number expected, got string)"},
        {"p:Twice()", "(number expected, got no value)"},
        {"p.Twice(2)",
         "calling 'VFramework.Game.Player.Twice' on bad self (VFramework.Game.Player expected, got number)"},
        {"p:Describe(p)", "(Test.Shape expected, got VFramework.Game.Player)"},
    };
    for (auto& c : cases) EXPECT_THAT(ErrorOf(p + c.call), HasSubstr(c.error)) << c.call;
    EXPECT_THAT(ErrorOf(p + "p:Twice(1.5)"), HasSubstr("[string \"test\"]:1:")); // where in the script
}

TEST_F(BindingTest, OtherLayersAddTheirOwnConversions) {
    // 0.25 * 2 + 1 * 2 = 2.5, so the value has gone through both Get and Push of the
    // specialization above.
    EXPECT_DOUBLE_EQ(
        Run("local c = VFramework.Game.Player.Brighter({ r = 0.25, g = 1, b = 0 }) return c.r + c.g").AsNumber(), 2.5);
    EXPECT_THAT(ErrorOf("VFramework.Game.Player.Brighter(1)"), HasSubstr("(colour table expected)"));
}

TEST_F(BindingTest, EnumsAreIntegersWithACheckedCast) {
    auto p = std::string("local p = VFramework.Game.Player.Instance local L = VFramework.Audio.EAudioLayer ");
    EXPECT_EQ(Run(p + "return L.Voice").AsInteger(), 2);
    EXPECT_EQ(Run(p + "return p:Next(L.Sound)").AsInteger(), 0);
    EXPECT_EQ(Run(p + "return L.FromNumber(1) == L.Ambient").AsBool(), true);
    // 9 lies outside 0 to 3, so the cast raises an error and gives no number back.
    EXPECT_THAT(ErrorOf(p + "L.FromNumber(9)"), HasSubstr("9 is not a value of VFramework.Audio.EAudioLayer"));
}

TEST_F(BindingTest, InheritanceAndPolymorphicObjects) {
    auto p = std::string("local p = VFramework.Game.Player.Instance ");
    // Favourite returns a Shape* to a Square: Lua sees the Square.
    EXPECT_EQ(Run(p + "local s = p:Favourite() s.sides = 4 s.side = 2 return s:Kind()").AsString(), "square");
    // The writes made in Lua show up in the player's own member, so the userdata refers to that
    // Square and does not copy it.
    EXPECT_EQ(player->square.sides, 4);
    EXPECT_DOUBLE_EQ(player->square.side, 2);
    EXPECT_EQ(Run(p + "return p:Describe(p:Favourite())").AsString(), "square:4");
    // Lua's nil arrives as a null pointer, which Describe answers itself.
    EXPECT_EQ(Run(p + "return p:Describe(nil)").AsString(), "none");
    EXPECT_TRUE(Run(p + "return p:Favourite() == p:Favourite()").AsBool()); // one userdata per object
    EXPECT_THAT(Run(p + "return tostring(p:Favourite())").AsString(), HasSubstr("Test.Square: 0x"));
}

TEST_F(BindingTest, SharedObjectsLiveWhileLuaHoldsThem) {
    // keep is a global, so the reference outlives the chunk and Lua is the only owner left when
    // Run returns.
    Run("keep = VFramework.Game.Player.MakeSquare(3)");
    EXPECT_FALSE(Player::made.expired());
    EXPECT_DOUBLE_EQ(Run("return keep.side").AsNumber(), 3);
    Run("keep = nil");
    // Clearing the global only makes the userdata unreachable. A full collection has to finalize
    // it before the shared_ptr inside is released.
    env.FullGc();
    EXPECT_TRUE(Player::made.expired());
}

TEST_F(BindingTest, ValueTypesAreCopies) {
    // b is (3 + 1, 4 + 1) = (4, 5), and setting a.x afterwards must not change it. The result is 4
    // plus the squared length 16 + 25, which makes 45.
    auto r = Run("local a = Test.Vec2(3, 4) local b = a:Plus(Test.Vec2(1, 1)) a.x = 0 return b.x + b:Length2()");
    EXPECT_DOUBLE_EQ(r.AsNumber(), 4 + 16 + 25);
    EXPECT_THAT(ErrorOf("Test.Vec2('a', 1)"), HasSubstr("number expected, got string"));
}

TEST_F(BindingTest, CppExceptionsBecomeLuaErrorsAndBack) {
    // The C++ exception has to surface as an ordinary Lua error that pcall can catch, with the
    // script position put in front of its text.
    auto r = env.DoString("local ok, e = pcall(function() VFramework.Game.Player.Instance:Fail('no disk') end) "
                          "return ok, e",
                          "test");
    EXPECT_FALSE(r[0].AsBool());
    EXPECT_THAT(r[1].AsString(), HasSubstr("[string \"test\"]:1: no disk"));
    try {
        // A chunk name that starts with @ is shown by Lua as a file name, so the message has
        // game.lua:1: where other tests see [string "test"]:1:.
        env.DoString("local function deep() VFramework.Game.Player.Instance:Fail('deep fail') end deep()", "@game.lua");
        FAIL();
    } catch (const LuaError& e) {
        EXPECT_THAT(e.what(), HasSubstr("game.lua:1: deep fail"));
        // The frame of deep can only be named if the traceback is taken before the Lua stack
        // unwinds.
        EXPECT_THAT(e.traceback(), HasSubstr("in local 'deep'"));
    }
}

TEST_F(BindingTest, UnregisteredClassesAreNamedInTheError) {
    struct Stranger {};
    // Static storage lets the captureless lambda below name the object, and keeps the returned
    // pointer valid after the call.
    static Stranger stranger;
    // Using the same type and the same name again adds to the existing class, in contrast to the
    // new name that the next test sees refused.
    Class<Player>(env, "VFramework.Game.Player")
        .Static(
            "Stranger", +[]() { return &stranger; });
    EXPECT_THAT(ErrorOf("VFramework.Game.Player.Stranger()"), HasSubstr("Stranger to Lua: register its class first"));
}

TEST_F(BindingTest, RegisteringTwiceUnderAnotherNameIsRefused) {
    // Vec2 is already registered as Test.Vec2 in SetUp, so a second name for the same C++ type
    // must throw.
    EXPECT_THROW(Class<Vec2>(env, "Other.Vec2"), LuaError);
    struct Other {};
    env.DoString("Taken = 5 TakenByALongerGlobalName = 6");
    // The second name is past the short-string size: built in C++ it would leak on the raise.
    for (std::string name : {"Taken", "TakenByALongerGlobalName"}) {
        try {
            // The first part of the dotted name would have to be a table to hold the class, but it
            // is a number here. Registration must report that and not overwrite the script's
            // global.
            Class<Other>(env, name + ".Other");
            FAIL();
        } catch (const LuaError& e) {
            EXPECT_THAT(e.what(), HasSubstr("cannot register " + name + ".Other: '" + name + "' is already a number"));
        }
    }
}
