#pragma once
// A window: a content pane shown on the stage root. Subclasses override the
// hooks; the defaults show at once and hide at once.
//
//   Show():  first time OnInit; added to the root; DoShowAnimation (default: OnShown)
//   Hide():  DoHideAnimation (default: HideImmediately)
//   HideImmediately(): removed from the root, then OnHide
// A hook that throws is logged; the window's own state stays consistent.
#include "engine/ui/UIObjects.h"

namespace Engine::UI {

class Window : public UIComponent {
public:
    std::shared_ptr<UIComponent> contentPane() const { return content_; }
    void SetContentPane(std::shared_ptr<UIComponent> pane);
    // Above everything below it; the stage's modal layer takes the pointer.
    bool modal = false;
    bool isShowing() const;
    bool initialized() const { return inited_; }

    void Show();
    void Hide();
    void HideImmediately();
    void Dispose() override;

    // Hooks.
    virtual void OnInit() {}
    virtual void DoShowAnimation() { OnShown(); }
    virtual void DoHideAnimation() { HideImmediately(); }
    virtual void OnShown() {}
    virtual void OnHide() {}

private:
    std::shared_ptr<UIComponent> content_;
    bool inited_ = false;
};

} // namespace Engine::UI
