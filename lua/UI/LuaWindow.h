#pragma once
// A UI window a script drives: ConnectLua(peer) binds the table's functions
// OnInit, DoShowAnimation, DoHideAnimation, OnShown and OnHide, each called
// with the window. A missing show or hide animation falls back to the
// window's default; a script that binds DoHideAnimation finishes the hide
// itself (window:HideImmediately()). A hook's Lua error is logged with its
// traceback and the window's state stays as the default path leaves it.
#include "engine/lua/Lua.h"
#include "engine/ui/Window.h"

namespace Engine::UI {

class LuaWindow : public Window {
public:
    Lua::LuaTable _peerTable;
    Lua::LuaFunction _OnInit, _DoHideAnimation, _DoShowAnimation, _OnShown, _OnHide;

    const Lua::LuaTable& luaTable() const { return _peerTable; }
    void ConnectLua(Lua::LuaTable peerTable);
    // The window's own disposal, then the table and each bound function.
    void Dispose() override;

protected:
    void OnInit() override;
    void DoShowAnimation() override;
    void DoHideAnimation() override;
    void OnShown() override;
    void OnHide() override;

private:
    void Call(const Lua::LuaFunction& fn);
};

} // namespace Engine::UI
