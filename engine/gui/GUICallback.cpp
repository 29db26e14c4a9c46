/*
 * Runs a stored function as a behaviour's GUI pass, doing nothing while it is empty, and describes
 * the type to the registry just once.
 */
#include "engine/gui/GUICallback.h"

#include "engine/core/TypeRegistry.h"
#include "engine/gui/Gui.h"

namespace Engine::Gui {

void GUICallback::OnGUI() {
    if (onGUI) GUI::Scoped(onGUI);
}

void GUICallback::RegisterType() {
    if (TypeRegistry::Find<GUICallback>()) return;
    TypeDesc d;
    d.module = "Engine";
    d.name = "GUICallback";
    d.fullName = "Engine.GUICallback";
    d.bases = {"Engine.Behaviour", "Engine.Component", "Engine.Object"};
    TypeRegistry::Register<GUICallback>(std::move(d));
}

} // namespace Engine::Gui
