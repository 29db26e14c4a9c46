#pragma once
// Script-extended UI: a script names a package item, one of the G-classes
// below and a Lua function; every object made from that item is of that
// class and, once the package reader has filled it, calls the function once
// with itself. The table the function returns is the object's Lua peer.
//
//   Engine.UI.LuaUIHelper.SetExtension("ui://Main/Btn", Engine.UI.GLuaButton,
//       function(btn) return { button = btn } end)
#include "engine/lua/Lua.h"
#include "engine/ui/UIObjects.h"

#include <string>

namespace Engine::UI {

// The classes a script can extend an item with.
enum class GLuaKind { Component, Label, Button, ProgressBar, Slider, ComboBox };

class LuaUIHelper {
public:
    // Objects made from `url` become `baseType`, carrying `extendFunction` in
    // their user-data slot until they connect. Throws std::invalid_argument
    // for an empty url.
    static void SetExtension(const std::string& url, GLuaKind baseType, Lua::LuaFunction extendFunction);

    // When the slot holds a Lua function: empties the slot, calls the
    // function with `gcom` and returns its table. Otherwise (or when the
    // function returns no table) an empty table reference. A Lua error is
    // thrown as LuaError, the slot already empty.
    template <class T>
    static Lua::LuaTable ConnectLua(T* gcom);

    // The Lua peer of a GLua object or a LuaWindow; empty for other objects.
    static Lua::LuaTable PeerOf(UIObject* o);
};

// Keeps the peer table of a script-extended object and disposes it after
// the object's own disposal.
// Self is the final class, which the scripts see.
template <class Base, class Self>
class GLuaObject : public Base {
public:
    Lua::LuaTable _peerTable;
    const Lua::LuaTable& luaTable() const { return _peerTable; }
    void OnConstructed() override;
    void Dispose() override {
        if (this->isDisposed()) return;
        Base::Dispose();
        _peerTable.Dispose();
    }
};

class GLuaComponent : public GLuaObject<UIComponent, GLuaComponent> {};
class GLuaLabel : public GLuaObject<UILabel, GLuaLabel> {};
class GLuaButton : public GLuaObject<UIButton, GLuaButton> {};
class GLuaProgressBar : public GLuaObject<UIProgressBar, GLuaProgressBar> {};
class GLuaSlider : public GLuaObject<UISlider, GLuaSlider> {};
class GLuaComboBox : public GLuaObject<UIComboBox, GLuaComboBox> {};

// ---- templates -------------------------------------------------------------

template <class T>
Lua::LuaTable LuaUIHelper::ConnectLua(T* gcom) {
    if (!gcom || !gcom->data.has_value()) return {};
    auto* fn = std::any_cast<Lua::LuaFunction>(&gcom->data);
    if (!fn || fn->empty()) return {};
    Lua::LuaFunction extend = std::move(*fn);
    gcom->data.reset(); // once only, even if the call fails or re-enters
    auto self = std::static_pointer_cast<T>(gcom->shared_from_this());
    Lua::LuaResults results = extend.CallAll(self);
    return results.empty() ? Lua::LuaTable() : results.front().AsTable();
}

template <class Base, class Self>
void GLuaObject<Base, Self>::OnConstructed() {
    Base::OnConstructed();
    // The reader may construct a nested item again; the peer stays.
    if (Lua::LuaTable peer = LuaUIHelper::ConnectLua(static_cast<Self*>(this)); !peer.empty()) _peerTable = peer;
}

} // namespace Engine::UI
