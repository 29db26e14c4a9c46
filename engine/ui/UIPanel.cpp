/*
 * Shows one package component on the stage root for as long as a scene object lives. Deserialize
 * supplies the package path and item name, Awake leads to CreateUI, and OnDestroy disposes the
 * component while leaving the package registered.
 */
#include "engine/ui/UIPanel.h"

#include "engine/base/Debug.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/UIPackage.h"
#include "engine/ui/UIRoot.h"

#include <nlohmann/json.hpp>

namespace Engine::UI {

void UIPanel::CreateUI() {
    if (ui()) return;
    UIPackage* pkg = UIPackage::AddPackageFromFile(packagePath);
    if (!pkg) return; // the package reader logged why
    // An item that exists but is not a component also ends up null here and is reported below.
    auto made = std::dynamic_pointer_cast<UIComponent>(UIPackage::CreateObject(pkg->name(), componentName));
    if (!made) {
        Debug::LogError("UIPanel: " + packagePath + " has no component '" + componentName + "'");
        return;
    }
    // The stage fits the package's design to the screen, and follows resizes.
    if (pkg->designWidth() > 0 && pkg->designHeight() > 0)
        UIRoot::inst()->SetContentScaleFactor(pkg->designWidth(), pkg->designHeight());
    UIRoot::inst()->AddChild(made);
    ui_ = made;
}

void UIPanel::OnDestroy() {
    // The handle is null when nothing was made or the content is already disposed.
    if (UIComponent* c = ui()) c->Dispose();
}

void UIPanel::Deserialize(const nlohmann::json& fields) {
    // A missing or non-string field leaves the current value in place.
    if (auto it = fields.find("packagePath"); it != fields.end() && it->is_string()) packagePath = *it;
    if (auto it = fields.find("componentName"); it != fields.end() && it->is_string()) componentName = *it;
}

void UIPanel::RegisterType() {
    TypeDesc d;
    d.module = "Parlor.Engine";
    d.name = "UIPanel";
    d.fullName = "Engine.UI.UIPanel";
    d.bases = {"Engine.Behaviour", "Engine.Component", "Engine.Object"};
    TypeRegistry::Register<UIPanel>(std::move(d));
}

} // namespace Engine::UI
