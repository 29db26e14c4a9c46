#pragma once
// The UI stage: state shared by every UI object on screen.
//
// While the application is paused (in the background), text fields do not
// rebuild when their text changes: they hand the rebuild to the stage with
// DeferTextUpdate, and ForceTextUpdate applies every deferred rebuild at once
// when the application returns.
#include <functional>

namespace Engine::UI {

class DrawList;

class Stage {
public:
    static bool applicationPaused();
    static void SetApplicationPaused(bool paused);

    // Keeps `rebuild` for the next forced text update. One rebuild per owner
    // (a text field): a later one replaces the earlier.
    static void DeferTextUpdate(const void* owner, std::function<void()> rebuild);
    // Drops the owner's deferred rebuild (a text field being destroyed).
    static void CancelTextUpdate(const void* owner);
    static int pendingTextUpdates();
    // Runs every deferred rebuild now, in the order they were first deferred;
    // rebuilds deferred meanwhile wait for the next call.
    static void ForceTextUpdate();
    // How many forced text updates ran (diagnostics, tests).
    static int forcedTextUpdateCount();

    // True while the pointer is over a touchable UI object (updated by the
    // UI's input step and by every hit test the event system asks for).
    static bool isTouchOnUI();
    static void SetTouchOnUI(bool over);
    // The stage root's quads for this frame, for the render step.
    static void BuildDrawList(DrawList& out);

    static void Reset();
};

} // namespace Engine::UI
