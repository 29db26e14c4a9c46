/*
 * Routes a window's hooks to Lua functions taken from a peer table. ConnectLua looks the functions
 * up once and stores them, and the overrides test only those stored references. A function put
 * into the table afterwards is not seen until ConnectLua runs again.
 */
#include "lua/UI/LuaWindow.h"

namespace Engine::UI {

void LuaWindow::ConnectLua(Lua::LuaTable peerTable) {
    _peerTable = std::move(peerTable);
    // An empty peer gives empty functions, so connecting one clears the hooks bound earlier.
    auto read = [&](const char* name) {
        return _peerTable.empty() ? Lua::LuaFunction() : _peerTable.Get<Lua::LuaFunction>(name);
    };
    _OnInit = read("OnInit");
    _DoHideAnimation = read("DoHideAnimation");
    _DoShowAnimation = read("DoShowAnimation");
    _OnShown = read("OnShown");
    _OnHide = read("OnHide");
}

// The hook runner of Window logs what a call throws.
void LuaWindow::Call(const Lua::LuaFunction& fn) { fn.Call(std::static_pointer_cast<LuaWindow>(shared_from_this())); }

void LuaWindow::OnInit() {
    if (_OnInit) Call(_OnInit);
}

void LuaWindow::DoShowAnimation() {
    if (_DoShowAnimation)
        Call(_DoShowAnimation);
    else
        Window::DoShowAnimation();
}

void LuaWindow::DoHideAnimation() {
    // A bound hook replaces the default animation; the two never both run from here.
    if (_DoHideAnimation)
        Call(_DoHideAnimation);
    else
        Window::DoHideAnimation();
}

void LuaWindow::OnShown() {
    if (_OnShown) Call(_OnShown);
}

void LuaWindow::OnHide() {
    if (_OnHide) Call(_OnHide);
}

void LuaWindow::Dispose() {
    if (isDisposed()) return;
    Window::Dispose();
    // Released after Window::Dispose, so the hooks are still bound while the window shuts down.
    for (Lua::LuaRef* ref : {static_cast<Lua::LuaRef*>(&_peerTable), static_cast<Lua::LuaRef*>(&_OnInit),
                             static_cast<Lua::LuaRef*>(&_DoHideAnimation), static_cast<Lua::LuaRef*>(&_DoShowAnimation),
                             static_cast<Lua::LuaRef*>(&_OnShown), static_cast<Lua::LuaRef*>(&_OnHide)})
        ref->Dispose();
}

} // namespace Engine::UI
