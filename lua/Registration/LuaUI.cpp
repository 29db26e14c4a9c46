// Script-extended UI under Engine.UI: LuaUIHelper.SetExtension, the six
// G-classes, and LuaWindow. Their peer reads as `luaTable` on every UI object.
#include "lua/Registration/Registration.h"
#include "lua/UI/LuaUIHelper.h"
#include "lua/UI/LuaWindow.h"

#include <array>
#include <utility>

namespace VFramework::Lua::Registration {

using namespace Engine::Lua;
using namespace Engine::UI;

namespace {

// Lets scripts attach their own behaviour to UI types and windows. This table pairs the Lua name
// of each GLua class with its kind; SetExtension receives a class table from a script, KindOf
// finds which entry it is, and LuaUIHelper gets the url, the kind and the function. KindOf looks
// the classes up by name under Engine.UI when called, so the names here must match those
// RegisterLuaUI registers.
constexpr std::array<std::pair<const char*, GLuaKind>, 6> kKinds{{{"GLuaComponent", GLuaKind::Component},
                                                                  {"GLuaLabel", GLuaKind::Label},
                                                                  {"GLuaButton", GLuaKind::Button},
                                                                  {"GLuaProgressBar", GLuaKind::ProgressBar},
                                                                  {"GLuaSlider", GLuaKind::Slider},
                                                                  {"GLuaComboBox", GLuaKind::ComboBox}}};

// Which of the Engine.UI.GLua* class tables `type` is.
GLuaKind KindOf(const LuaTable& type) {
    lua_State* L = type.StateFor("LuaUIHelper.SetExtension");
    int found = -1;
    // Lua calls such as lua_getfield can raise errors, so the search runs inside Protect. It
    // reports through the captured found, and the C++ exception for a failed search is thrown only
    // after Protect has returned.
    Protect(L, [&](lua_State* L) {
        for (size_t i = 0; i < kKinds.size() && found < 0; ++i) {
            lua_pushglobaltable(L);
            if (lua_getfield(L, -1, "Engine") == LUA_TTABLE && lua_getfield(L, -1, "UI") == LUA_TTABLE) {
                lua_getfield(L, -1, kKinds[i].first);
                type.Push(L);
                // Compares table identity without metamethods, so a copy with equal contents does
                // not match. The registered GLuaButton table matches at i = 2, which ends the
                // loop.
                if (lua_rawequal(L, -1, -2)) found = int(i);
            }
            // A pass can leave five values: the globals, Engine, UI, the class and the given
            // table. Clearing them keeps the stack from growing with each name.
            lua_settop(L, 0);
        }
        return 0;
    });
    if (found < 0) throw ArgError(2, "a GLua class of Engine.UI expected (GLuaComponent, GLuaButton, ...)");
    return kKinds[size_t(found)].second;
}

void SetExtension(std::string url, LuaTable baseType, LuaFunction extendFunction) {
    // Empty handles are refused before KindOf uses the table. The numbers in the errors are the
    // script's argument positions, with url as the first.
    if (baseType.empty()) throw ArgError(2, "a GLua class of Engine.UI expected");
    if (extendFunction.empty()) throw ArgError(3, "function expected");
    LuaUIHelper::SetExtension(url, KindOf(baseType), std::move(extendFunction));
}

LuaTable PeerOf(GLuaButton* o) { return o->_peerTable; }
template <class T>
void SetPeer(T* o, LuaTable t) {
    o->_peerTable = std::move(t);
}

// Registers T and then each of Bases through the fold expression, in the order written, nearest
// base first. Only GLuaButton also gets a _peerTable property that scripts can read and assign.
template <class T, class... Bases>
void RegisterGLua(LuaEnv& env, const char* name) {
    auto cls = Class<T>(env, name);
    (cls.template Base<Bases>(), ...);
    if constexpr (std::is_same_v<T, GLuaButton>) cls.Property("_peerTable", &PeerOf, &SetPeer<T>);
}

// A free function with the window first, the form that Free needs to make it a method.
void ConnectWindow(LuaWindow* w, LuaTable peer) { w->ConnectLua(std::move(peer)); }

} // namespace

// Runs after RegisterUI, which supplies the bases. Each call spells out the whole chain, so
// GLuaSlider lists UISlider, UIProgressBar, UIComponent and UIObject. LuaWindow.New returns a
// shared_ptr, so the new window is held by shared ownership.
void RegisterLuaUI(LuaEnv& env) {
    Class<LuaUIHelper>(env, "Engine.UI.LuaUIHelper").Static("SetExtension", &SetExtension);
    RegisterGLua<GLuaComponent, UIComponent, UIObject>(env, "Engine.UI.GLuaComponent");
    RegisterGLua<GLuaLabel, UILabel, UIObject>(env, "Engine.UI.GLuaLabel");
    RegisterGLua<GLuaButton, UIButton, UIComponent, UIObject>(env, "Engine.UI.GLuaButton");
    RegisterGLua<GLuaProgressBar, UIProgressBar, UIComponent, UIObject>(env, "Engine.UI.GLuaProgressBar");
    RegisterGLua<GLuaSlider, UISlider, UIProgressBar, UIComponent, UIObject>(env, "Engine.UI.GLuaSlider");
    RegisterGLua<GLuaComboBox, UIComboBox, UIComponent, UIObject>(env, "Engine.UI.GLuaComboBox");
    Class<LuaWindow>(env, "Engine.UI.LuaWindow")
        .Base<Window>()
        .Base<UIComponent>()
        .Base<UIObject>()
        .Static(
            "New", +[] { return std::make_shared<LuaWindow>(); })
        .RawMethod("ConnectLua", &Free<&ConnectWindow>::Call);
}

} // namespace VFramework::Lua::Registration
