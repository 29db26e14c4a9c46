// The immediate-mode GUI for the scripts: their GUI pass (Engine.GUICallback),
// the controls in rectangles (Engine.GUI) and in layout (Engine.GUILayout),
// styles, the skin, content, tint and the enabled switch.
#include "engine/content/AssetKinds.h"
#include "engine/gui/GUICallback.h"
#include "engine/gui/Gui.h"
#include "framework/core/Logger.h"
#include "lua/Registration/Registration.h"

#include <stdexcept>

namespace VFramework::Lua::Registration::ScriptGui {

// What a control shows: its text, and an image drawn over the control's
// rectangle where it has one. The tooltip is kept for the scripts only.
struct GUIContent {
    std::string text;
    // An Engine::Ref, so an image destroyed while the script keeps the content reads as null and
    // is simply not drawn.
    Engine::Ref<Engine::Texture2D> image;
    std::string tooltip;
    GUIContent() = default;
    // Both arguments may be left out or nil; a missing one becomes an empty string, so the fields
    // always hold a string.
    GUIContent(std::optional<std::string> t, std::optional<std::string> tip)
        : text(t.value_or("")), tooltip(tip.value_or("")) {}
};

// A control's text argument: a string (or number), a GUIContent, or nil.
struct Text {
    std::string text;
    // A bare pointer, fetched when the argument is read. A Text is meant to last for one control
    // call and must not be kept.
    Engine::Texture2D* image = nullptr;
};

// GUILayout.Width(w) and GUILayout.Height(h).
struct GUILayoutOption {
    enum class Kind { Width, Height };
    // An option carries one dimension and the kind says which; ReadTail sorts the values into
    // width and height by it.
    Kind kind = Kind::Width;
    float value = 0;
};

} // namespace VFramework::Lua::Registration::ScriptGui

namespace Engine::Lua {

template <>
struct Stack<VFramework::Lua::Registration::ScriptGui::Text> {
    using Text = VFramework::Lua::Registration::ScriptGui::Text;
    using Content = VFramework::Lua::Registration::ScriptGui::GUIContent;
    // Gives back the text alone; an image does not survive the trip to Lua.
    static void Push(lua_State* L, const Text& t) { Stack<std::string>::Push(L, t.text); }
    // Turns whatever the script passed into one form, so the controls need no overloads for plain
    // strings and contents. Nil or a missing argument gives empty text and no image.
    static Text Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return {};
        if (lua_type(L, i) == LUA_TSTRING || lua_type(L, i) == LUA_TNUMBER) return {Stack<std::string>::Get(L, i)};
        if (!Stack<Content>::Check(L, i)) detail::ThrowType(L, i, "string or Engine.GUIContent");
        // Reads the script's own object through a pointer, so the whole content is not copied just
        // to take its text and image.
        Content* c = Stack<Content*>::Get(L, i);
        return {c->text, c->image.Get()};
    }
    // Must accept the same kinds as Get. Nil counts as a match, so a control can be called with no
    // text.
    static bool Check(lua_State* L, int i) {
        return lua_isnoneornil(L, i) || lua_type(L, i) == LUA_TSTRING || lua_type(L, i) == LUA_TNUMBER ||
               Stack<Content>::Check(L, i);
    }
};

} // namespace Engine::Lua

namespace VFramework::Lua::Registration {

using namespace Engine::Lua;
using namespace ScriptGui;
using Core::Color;
using Engine::Rect;
using Engine::Texture2D;
using Engine::Vector2;
using Engine::Gui::GUI;
using Engine::Gui::GUILayout;
using Engine::Gui::GUISkin;
using Engine::Gui::GUIStyle;

namespace {

// At most `count` characters (code points) of UTF-8 text.
std::string Truncated(std::string text, int count) {
    // A negative count means no limit; LayoutTextField passes -1 when the script gives no maximum.
    if (count < 0) return text;
    size_t at = 0;
    // Bytes of the form 10xxxxxx continue a character, so the others are counted and the cut falls
    // before a character's first byte. "añb" is 61 C3 B1 62 in hex: with a count of 2 the loop
    // counts 61 and C3, passes B1 and stops at 62, so three bytes, "añ", remain. A count of 0
    // leaves nothing.
    for (int n = 0; at < text.size(); ++at)
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && n++ == count) break;
    // If the limit was not reached, `at` equals the size and the text stays whole.
    text.resize(at);
    return text;
}

// An image content draws over the control's rectangle, after the control.
void Image(const Rect& rect, const Text& t) {
    if (t.image) GUI::DrawTexture(rect, t.image);
}

// Looks the style up in the current skin at each call, so a skin the script has changed shows in
// the next control drawn. The reference points into the skin.
const GUIStyle& Skin(GUIStyle GUISkin::*style) { return GUI::skin().*style; }
template <GUIStyle GUISkin::*M>
GUIStyle* SkinStyle(GUISkin* skin) {
    // Returning a pointer and not a copy is what lets `GUI.skin.button.fontSize = 20` reach the
    // skin itself.
    return &(skin->*M);
}
template <GUIStyle GUISkin::*M>
void SetSkinStyle(GUISkin* skin, GUIStyle style) {
    // Copies the style into the skin. Later changes to the script's own style object do not
    // follow.
    skin->*M = style;
}

void RegisterStyles(LuaEnv& env) {
    Class<GUIStyle>(env, "Engine.GUIStyle")
        .Constructor<GUIStyle>() // GUIStyle(GUI.skin.button): a copy
        .Static(
            "New", +[] { return GUIStyle{}; })
        .Static(
            "New", +[](GUIStyle from) { return from; })
        .StaticProperty(
            "none", +[] { return &GUIStyle::none(); })
        .Field("fontSize", &GUIStyle::fontSize)
        .Field("fixedWidth", &GUIStyle::fixedWidth)
        .Field("fixedHeight", &GUIStyle::fixedHeight)
        .Field("richText", &GUIStyle::richText);
    // The skin's styles are the skin's own: changing one changes every control drawn in it.
    auto skin = Class<GUISkin>(env, "Engine.GUISkin");
    // The member pointer is a template argument, so SkinStyle<M> and SetSkinStyle<M> are plain
    // functions. It cannot be deduced from the name, hence the explicit operator() calls below.
    auto style = [&skin]<GUIStyle GUISkin::*M>(const char* name) {
        skin.Property(name, &SkinStyle<M>, &SetSkinStyle<M>);
    };
    style.operator()<&GUISkin::box>("box");
    style.operator()<&GUISkin::button>("button");
    style.operator()<&GUISkin::label>("label");
    style.operator()<&GUISkin::textField>("textField");
    style.operator()<&GUISkin::toggle>("toggle");
    style.operator()<&GUISkin::window>("window");
    style.operator()<&GUISkin::horizontalSlider>("horizontalSlider");
    style.operator()<&GUISkin::horizontalSliderThumb>("horizontalSliderThumb");
    style.operator()<&GUISkin::horizontalScrollbar>("horizontalScrollbar");
    style.operator()<&GUISkin::horizontalScrollbarThumb>("horizontalScrollbarThumb");
    style.operator()<&GUISkin::verticalScrollbar>("verticalScrollbar");
    style.operator()<&GUISkin::verticalScrollbarThumb>("verticalScrollbarThumb");
    // `none` makes a new empty content on each read, so a script that fills one in does not change
    // what the next reader gets.
    Class<GUIContent>(env, "Engine.GUIContent")
        .Constructor<std::optional<std::string>, std::optional<std::string>>()
        .StaticProperty(
            "none", +[] { return GUIContent{}; })
        .Field("text", &GUIContent::text)
        .Field("image", &GUIContent::image)
        .Field("tooltip", &GUIContent::tooltip);
    // Only the value is visible, and there is no constructor; scripts get options from
    // GUILayout.Width and GUILayout.Height.
    Class<GUILayoutOption>(env, "Engine.GUILayoutOption").ReadOnly("value", &GUILayoutOption::value);
}

// Refuses an empty function before the window is begun, so the script gets an error that names the
// call. Only the title's text is used; an image in it is not drawn.
Rect Window(int id, Rect rect, std::function<void(int)> content, Text title) {
    if (!content) throw std::invalid_argument("GUI.Window: a function(id) that draws the content is needed");
    return GUI::Window(id, rect, content, title.text);
}

// The result is kept in a variable because the image still has to be drawn after the button and
// before returning.
bool Button(Rect r, Text t, const GUIStyle& s) {
    bool pressed = GUI::Button(r, t.text, s);
    Image(r, t);
    return pressed;
}
// The order is the reverse of Button and Box: the image goes first, so the label's text lies on
// top of it.
void Label(Rect r, Text t, const GUIStyle& s) {
    Image(r, t);
    GUI::Label(r, t.text, s);
}
void Box(Rect r, Text t, const GUIStyle& s) {
    GUI::Box(r, t.text, s);
    Image(r, t);
}

// Overloads share a name and differ in their arguments: a third argument to TextField is a length
// if it is a number and a style if it is a GUIStyle. Without a style, the control takes the
// skin's. Some arguments are accepted and have no effect: the two slider styles, the window style
// and DrawTexture's scale mode. Toggle uses the text of a content but not its image.
void RegisterRectControls(Class<GUI>& gui) {
    gui.Static(
           "Button", +[](Rect r, Text t) { return Button(r, t, Skin(&GUISkin::button)); })
        .Static(
            "Button", +[](Rect r, Text t, GUIStyle s) { return Button(r, t, s); })
        .Static(
            "Label", +[](Rect r, Text t) { Label(r, t, Skin(&GUISkin::label)); })
        .Static(
            "Label", +[](Rect r, Text t, GUIStyle s) { Label(r, t, s); })
        .Static(
            "Box", +[](Rect r, Text t) { Box(r, t, Skin(&GUISkin::box)); })
        .Static(
            "Box", +[](Rect r, Text t, GUIStyle s) { Box(r, t, s); })
        .Static(
            "TextField", +[](Rect r, std::string t) { return GUI::TextField(r, t, Skin(&GUISkin::textField)); })
        .Static(
            "TextField", +[](Rect r, std::string t, GUIStyle s) { return GUI::TextField(r, t, s); })
        .Static(
            "TextField", +[](Rect r, std::string t,
                             int max) { return Truncated(GUI::TextField(r, t, Skin(&GUISkin::textField)), max); })
        .Static(
            "TextField",
            +[](Rect r, std::string t, int max, GUIStyle s) { return Truncated(GUI::TextField(r, t, s), max); })
        .Static(
            "Toggle", +[](Rect r, bool v, Text t) { return GUI::Toggle(r, v, t.text, Skin(&GUISkin::toggle)); })
        .Static(
            "Toggle", +[](Rect r, bool v, Text t, GUIStyle s) { return GUI::Toggle(r, v, t.text, s); })
        .Static(
            "HorizontalSlider", +[](Rect r, float v, float a, float b) { return GUI::HorizontalSlider(r, v, a, b); })
        .Static(
            "HorizontalSlider",
            +[](Rect r, float v, float a, float b, GUIStyle, GUIStyle) { return GUI::HorizontalSlider(r, v, a, b); })
        .Static(
            "DrawTexture", +[](Rect r, Texture2D* t) { GUI::DrawTexture(r, t); })
        .Static(
            "DrawTexture", +[](Rect r, Texture2D* t, int /*scale mode: always stretched*/) { GUI::DrawTexture(r, t); })
        .Static("Window", &Window)
        .Static(
            "Window",
            +[](int id, Rect r, std::function<void(int)> f, Text t, GUIStyle) { return Window(id, r, f, t); });
}

void RegisterGuiState(Class<GUI>& gui) {
    // Hands out the address of the live skin, so edits through `GUI.skin` apply directly.
    gui.StaticProperty(
           "skin", +[] { return &GUI::skin(); })
        .StaticProperty(
            "color",
            +[] {
                glm::vec4 c = GUI::color();
                return Color{c.r, c.g, c.b, c.a};
            },
            +[](Color c) {
                GUI::SetColor({c.r, c.g, c.b, c.a});
            })
        .StaticProperty("enabled", &GUI::enabled, &GUI::SetEnabled);
}

// ---- layout: [style] and any GUILayout.Width/Height options after the text -------------

struct Tail {
    // Borrowed from the skin or from the script's style on the Lua stack, so it is good for the
    // current call only. A width or height of 0 means the script gave none.
    const GUIStyle* style;
    float width = 0, height = 0;
};

// Reads the optional end of a layout call, starting at `at`. Later options override earlier ones
// of the same kind: Width(100) followed by Width(50) gives 50.
Tail ReadTail(lua_State* L, int at, const GUIStyle& fallback) {
    Tail t{&fallback};
    const int n = lua_gettop(L);
    // A style is looked for in this first place only, and `at` moves on if there is one. With
    // Button("Ok", nil, Width(80)) the nil is no style, so the fallback stays, the loop skips the
    // nil and the width becomes 80.
    if (at <= n && !lua_isnil(L, at) && Stack<GUIStyle>::Check(L, at)) t.style = Stack<GUIStyle*>::Get(L, at++);
    for (; at <= n; ++at) {
        if (lua_isnil(L, at)) continue;
        GUILayoutOption o = Stack<GUILayoutOption>::Get(L, at);
        (o.kind == GUILayoutOption::Kind::Width ? t.width : t.height) = o.value;
    }
    return t;
}

int LayoutButton(lua_State* L) {
    return Guard(L, "GUILayout.Button", 0, [](lua_State* L) {
        Text text = Stack<Text>::Get(L, 1);
        Tail t = ReadTail(L, 2, GUI::skin().button);
        // The text alone is passed on; layout controls do not draw a content's image.
        lua_pushboolean(L, GUILayout::Button(text.text, *t.style, t.width, t.height));
        return 1;
    });
}

int LayoutLabel(lua_State* L) {
    return Guard(L, "GUILayout.Label", 0, [](lua_State* L) {
        Text text = Stack<Text>::Get(L, 1);
        Tail t = ReadTail(L, 2, GUI::skin().label);
        // A label takes the width option; a height is read by ReadTail but not passed on.
        GUILayout::Label(text.text, *t.style, t.width);
        return 0;
    });
}

// GUILayout.TextField(text, [maxLength], [style], options...)
int LayoutTextField(lua_State* L) {
    return Guard(L, "GUILayout.TextField", 0, [](lua_State* L) {
        std::string text = Stack<std::string>::Get(L, 1);
        int max = -1, at = 2;
        // A number here is the maximum length and anything else starts the tail. TextField("abc",
        // 8, Width(120)) gives a max of 8 and an `at` of 3.
        if (lua_type(L, 2) == LUA_TNUMBER) max = Stack<int>::Get(L, at++);
        Tail t = ReadTail(L, at, GUI::skin().textField);
        // The limit is applied to the result of the edit, so text that was too long when passed in
        // is cut as well.
        std::string edited = Truncated(GUILayout::TextField(text, *t.style, t.width), max);
        return detail::PushResult(L, edited);
    });
}

// GUILayout.Toolbar(selected, texts, [style], options...): the selected index, from 0.
int LayoutToolbar(lua_State* L) {
    return Guard(L, "GUILayout.Toolbar", 0, [](lua_State* L) {
        int selected = Stack<int>::Get(L, 1);
        std::vector<std::string> texts;
        for (Text& t : Stack<std::vector<Text>>::Get(L, 2)) texts.push_back(std::move(t.text));
        Tail t = ReadTail(L, 3, GUI::skin().button);
        // A copy, because the next lines change it. Writing through t.style would alter the skin's
        // button, or the script's own style, for good.
        GUIStyle style = *t.style;
        // The width option covers the whole bar and is shared equally: 300 over three texts is 100
        // each. The max keeps an empty list from dividing by zero.
        if (t.width > 0) style.fixedWidth = t.width / float(std::max<size_t>(1, texts.size()));
        if (t.height > 0) style.fixedHeight = t.height;
        lua_pushinteger(L, GUILayout::Toolbar(selected, texts, style));
        return 1;
    });
}

// GUILayout.BeginScrollView(position, [alwaysShowHorizontal, alwaysShowVertical], options...);
// without a Width or Height it takes the room left.
int LayoutBeginScrollView(lua_State* L) {
    return Guard(L, "GUILayout.BeginScrollView", 0, [](lua_State* L) {
        Vector2 position = Stack<Vector2>::Get(L, 1);
        // The booleans from here on are skipped without being used. With (pos, false, true,
        // Height(200)) the tail starts at index 4.
        int at = 2;
        while (lua_isboolean(L, at)) ++at;
        // Just the width and height are used from this tail. The fallback is a placeholder, since
        // the scrollbar styles come from the skin.
        Tail t = ReadTail(L, at, GUIStyle::none());
        auto& skin = GUI::skin();
        Vector2 shown =
            GUILayout::BeginScrollView(position, skin.horizontalScrollbar, skin.verticalScrollbar, t.width, t.height);
        // The GUI keeps no position for the script: it has to store this value and pass it in
        // again at the next pass.
        return detail::PushResult(L, shown);
    });
}

// The groups take a style and options, which the layout does not use.
template <void (*F)()>
int IgnoringArguments(lua_State* L) {
    // F is a template argument, so each group gets its own Lua function. The arguments are not
    // read at all, so any values are accepted.
    return Guard(L, "GUILayout", 0, [](lua_State*) {
        F();
        return 0;
    });
}

int LayoutBeginArea(lua_State* L) {
    return Guard(L, "GUILayout.BeginArea", 0, [](lua_State* L) {
        // Takes the rectangle; further arguments are ignored.
        GUILayout::BeginArea(Stack<Rect>::Get(L, 1));
        return 0;
    });
}

void RegisterLayout(LuaEnv& env) {
    using Option = GUILayoutOption;
    // Raw functions are used where the arguments vary in number and kind and ReadTail has to sort
    // them out. Space, Width and Height have a fixed form and use the ordinary binding.
    Class<GUILayout>(env, "Engine.GUILayout")
        .RawStatic("Button", &LayoutButton)
        .RawStatic("Label", &LayoutLabel)
        .RawStatic("TextField", &LayoutTextField)
        .RawStatic("Toolbar", &LayoutToolbar)
        .RawStatic("BeginScrollView", &LayoutBeginScrollView)
        .RawStatic("EndScrollView", &IgnoringArguments<&GUILayout::EndScrollView>)
        .RawStatic("BeginHorizontal", &IgnoringArguments<&GUILayout::BeginHorizontal>)
        .RawStatic("EndHorizontal", &IgnoringArguments<&GUILayout::EndHorizontal>)
        .RawStatic("BeginVertical", &IgnoringArguments<&GUILayout::BeginVertical>)
        .RawStatic("EndVertical", &IgnoringArguments<&GUILayout::EndVertical>)
        .RawStatic("BeginArea", &LayoutBeginArea)
        .RawStatic("EndArea", &IgnoringArguments<&GUILayout::EndArea>)
        .RawStatic("FlexibleSpace", &IgnoringArguments<&GUILayout::FlexibleSpace>)
        .Static("Space", &GUILayout::Space)
        .Static(
            "Width",
            +[](float w) {
                return Option{Option::Kind::Width, w};
            })
        .Static(
            "Height", +[](float h) {
                return Option{Option::Kind::Height, h};
            });
}

// A script's GUI pass. Once the scripts that set it are gone (the game
// ended, the object lived on) it draws nothing instead of failing every frame.
struct ScriptPass {
    // A named type and not a lambda, because GetOnGUI has to find the function again inside the
    // std::function.
    LuaFunction fn;
    void operator()() const {
        // Both tests are needed: the first covers a pass with no function, the second a function
        // whose Lua state has gone.
        if (!fn.empty() && fn.state()) fn.Call<void>();
    }
};

std::optional<LuaFunction> GetOnGUI(Engine::Gui::GUICallback* c) {
    // target gives null if onGUI is empty or holds some other callable, such as one set from C++.
    // The result is then nullopt, so a script gets back only a function that a script has set.
    const auto* pass = c->onGUI.target<ScriptPass>();
    if (!pass || pass->fn.empty()) return std::nullopt;
    return pass->fn;
}
void SetOnGUI(Engine::Gui::GUICallback* c, LuaFunction fn) {
    // An empty function clears the callback instead of wrapping it, so onGUI itself tests as
    // empty.
    c->onGUI = fn.empty() ? std::function<void()>() : ScriptPass{fn};
}

} // namespace

void RegisterEngineGui(LuaEnv& env) {
    Engine::Gui::GUICallback::RegisterType();
    Class<Engine::Gui::GUICallback>(env, "Engine.GUICallback")
        .Base<Engine::Behaviour>()
        .Property("onGUI", &GetOnGUI, &SetOnGUI);
    RegisterStyles(env);
    // One Class object is passed to both functions, which add the controls and the state to the
    // same Engine.GUI table.
    auto gui = Class<GUI>(env, "Engine.GUI");
    RegisterRectControls(gui);
    RegisterGuiState(gui);
    RegisterLayout(env);
}

} // namespace VFramework::Lua::Registration
