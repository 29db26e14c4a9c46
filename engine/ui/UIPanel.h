#pragma once
// A scene object's UI: on creation it adds the built-in package
// `packagePath` (a `.ui.json` of the packaged data folder, kept once added)
// and puts the package's item `componentName` on the stage root. A package
// with a design resolution sets the stage's content scale so the design
// fits the screen (UIRoot::SetContentScaleFactor). Its UI content goes when
// the object does.
//
//   "UIPanel": { "packagePath": "ui/TestPanel.ui.json", "componentName": "Main" }
#include "engine/core/Component.h"
#include "engine/ui/UIObjects.h"

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace Engine::UI {

class UIPanel : public Cloneable<UIPanel, Behaviour> {
public:
    std::string packagePath;
    std::string componentName;

    // The content, null before creation or when the package or item is
    // missing (logged).
    UIComponent* ui() const { return ui_.Get(); }
    void CreateUI();

    void Awake() override { CreateUI(); }
    void OnDestroy() override;
    void Deserialize(const nlohmann::json& fields) override;

    // Registers the class for scenes ("UIPanel").
    static void RegisterType();

private:
    UIRef<UIComponent> ui_;
};

} // namespace Engine::UI
