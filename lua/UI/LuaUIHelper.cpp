/*
 * Ties UI package items to Lua functions and finds the Lua table belonging to a finished object.
 * SetExtension registers a creator for an item url, and each object it makes carries the function
 * in its data slot. GLuaObject::OnConstructed later has ConnectLua call that function and keeps
 * the returned table, which PeerOf reads back.
 */
#include "lua/UI/LuaUIHelper.h"

#include "engine/ui/UIObjectFactory.h"
#include "lua/UI/LuaWindow.h"

#include <stdexcept>

namespace Engine::UI {
namespace {

template <class T>
ComponentCreator CreatorOf(Lua::LuaFunction extend) {
    // The function is captured by value, so the creator outlives the SetExtension call and gives
    // each new object its own reference to use up.
    return [extend]() -> std::unique_ptr<UIObject> {
        auto made = std::make_unique<T>();
        made->data = extend;
        return made;
    };
}

} // namespace

void LuaUIHelper::SetExtension(const std::string& url, GLuaKind baseType, Lua::LuaFunction extendFunction) {
    if (url.empty()) throw std::invalid_argument("LuaUIHelper.SetExtension: the item url is empty");
    ComponentCreator creator;
    switch (baseType) {
    case GLuaKind::Component: creator = CreatorOf<GLuaComponent>(extendFunction); break;
    case GLuaKind::Label: creator = CreatorOf<GLuaLabel>(extendFunction); break;
    case GLuaKind::Button: creator = CreatorOf<GLuaButton>(extendFunction); break;
    case GLuaKind::ProgressBar: creator = CreatorOf<GLuaProgressBar>(extendFunction); break;
    case GLuaKind::Slider: creator = CreatorOf<GLuaSlider>(extendFunction); break;
    case GLuaKind::ComboBox: creator = CreatorOf<GLuaComboBox>(extendFunction); break;
    }
    UIObjectFactory::SetPackageItemExtension(url, std::move(creator));
}

Lua::LuaTable LuaUIHelper::PeerOf(UIObject* o) {
    // Each GLua class has its own GLuaObject instantiation, so there is no common base holding
    // _peerTable and each class needs its own cast. A null object fails them all and yields the
    // empty table.
    if (auto* w = dynamic_cast<LuaWindow*>(o)) return w->_peerTable;
    if (auto* c = dynamic_cast<GLuaComponent*>(o)) return c->_peerTable;
    if (auto* l = dynamic_cast<GLuaLabel*>(o)) return l->_peerTable;
    if (auto* b = dynamic_cast<GLuaButton*>(o)) return b->_peerTable;
    if (auto* p = dynamic_cast<GLuaProgressBar*>(o)) return p->_peerTable;
    if (auto* s = dynamic_cast<GLuaSlider*>(o)) return s->_peerTable;
    if (auto* c = dynamic_cast<GLuaComboBox*>(o)) return c->_peerTable;
    return {};
}

} // namespace Engine::UI
