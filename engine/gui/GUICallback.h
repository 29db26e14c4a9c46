#pragma once
// A behaviour whose GUI pass is a function (scripts, tools). The function
// runs as one caller of the pass (GUI::Scoped): layout it leaves open is
// closed after it, and what it throws is logged with the pass going on.
#include "engine/core/Component.h"

#include <functional>

namespace Engine::Gui {

class GUICallback final : public Cloneable<GUICallback, Behaviour> {
public:
    std::function<void()> onGUI;
    void OnGUI() override;
    // "GUICallback" for AddComponent by name; registering again does nothing.
    static void RegisterType();
};

} // namespace Engine::Gui
