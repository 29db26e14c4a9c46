#include "engine/ui/UIRoot.h"

#include "engine/base/Debug.h"
#include "engine/core/Input.h"
#include "engine/core/Screen.h"
#include "engine/core/SdlInput.h"
#include "engine/ui/DrawContext.h"
#include "engine/ui/FontAtlas.h"
#include "engine/ui/Stage.h"

#include <algorithm>
#include <cmath>

namespace Engine::UI {

namespace {

std::shared_ptr<UIRoot>& RootPtr() {
    static std::shared_ptr<UIRoot> root;
    return root;
}

// An object counts as within itself, and a null object is within nothing.
bool IsWithin(const UIObject* o, const UIObject* ancestor) {
    for (; o; o = o->parent())
        if (o == ancestor) return true;
    return false;
}

} // namespace

UIRoot* UIRoot::inst() {
    auto& r = RootPtr();
    if (!r) {
        r = std::make_shared<UIRoot>();
        r->name = "GRoot";
        r->opaque = false;
        r->ApplyScreenSize();
    }
    return r.get();
}

void UIRoot::ResetRoot() {
    // The pointer is cleared before Dispose, so inst() called during disposal makes a new root
    // instead of returning the dying one.
    if (auto r = std::exchange(RootPtr(), nullptr)) r->Dispose();
}

void UIRoot::SetContentScaleFactor(int designWidth, int designHeight) {
    designW_ = std::max(0, designWidth), designH_ = std::max(0, designHeight);
    // No real width is -1, so ApplyScreenSize cannot return early and the new design size applies
    // even on an unchanged screen.
    screenW_ = -1; // recompute
    ApplyScreenSize();
}

void UIRoot::SetContentScale(float factor) {
    // With the design size at 0, ApplyScreenSize leaves the scale alone, so the fixed factor
    // survives screen changes.
    designW_ = designH_ = 0;
    scale_ = factor > 0 ? factor : 1;
    screenW_ = -1;
    ApplyScreenSize();
}

void UIRoot::ApplyScreenSize() {
    int sw = std::max(1, Screen::width()), sh = std::max(1, Screen::height());
    if (sw == screenW_ && sh == screenH_) return;
    screenW_ = sw, screenH_ = sh;
    // A 1000 by 500 design on a 1500 by 1000 screen gives min(1.5, 2) = 1.5, and the root becomes
    // 1000 by about 667, covering the whole screen.
    if (designW_ > 0 && designH_ > 0) scale_ = std::min(float(sw) / float(designW_), float(sh) / float(designH_));
    SetSize(float(sw) / scale_, float(sh) / scale_);
}

void UIRoot::ShowWindow(Window* window) {
    if (!window) return;
    // Keeps the window alive through RemoveChild, which may drop its last other owner.
    auto keep = window->shared_from_this();
    // Shown windows come to the front, below an open popup.
    UIObject* pop = popup();
    int at = pop ? GetChildIndex(pop) : numChildren();
    if (window->parent() == this) {
        RemoveChild(window);
        // Removal can shift the popup, so its index is read again: in A, window, popup the popup
        // moves from 2 to 1, and the window goes back in at 1, in front of A.
        at = pop ? GetChildIndex(pop) : numChildren();
    }
    AddChildAt(keep, at);
}

void UIRoot::HideWindow(Window* window) {
    if (window) window->Hide();
}

void UIRoot::HideWindowImmediately(Window* window) {
    if (window && window->parent() == this) RemoveChild(window);
}

Window* UIRoot::modalWindow() const {
    // Later children are in front, so the search starts at the end.
    for (int i = numChildren() - 1; i >= 0; --i)
        if (auto* w = dynamic_cast<Window*>(GetChildAt(i)); w && w->modal && w->visible) return w;
    return nullptr;
}

void UIRoot::ShowPopup(std::shared_ptr<UIObject> popup, UIObject*) {
    // Only one popup is tracked at a time, so the previous one leaves before the new one is
    // stored.
    HidePopup();
    if (!popup) return;
    popup_ = popup;
    AddChild(std::move(popup));
}

void UIRoot::HidePopup() {
    if (auto p = popup_.lock()) RemoveChild(p.get());
    popup_.reset();
}

UIObject* UIRoot::popup() const {
    auto p = popup_.lock();
    // A popup that was detached or moved to another parent counts as closed even while it is still
    // alive.
    return p && p->parent() == this ? p.get() : nullptr;
}

void UIRoot::ScreenToStage(float sx, float sy, float& x, float& y) const {
    x = sx / scale_;
    // Screen y grows upward and stage y downward: with height 600 and scale 2, screen (100, 500)
    // becomes stage (50, 50).
    y = (float(std::max(1, Screen::height())) - sy) / scale_;
}

void UIRoot::StageToScreen(float x, float y, float& sx, float& sy) const {
    sx = x * scale_;
    sy = float(std::max(1, Screen::height())) - y * scale_;
}

UIObject* UIRoot::HitTestScreen(float sx, float sy) {
    ApplyScreenSize();
    float x = 0, y = 0;
    ScreenToStage(sx, sy, x, y);
    Window* modal = modalWindow();
    // Goes front to back, so a popup lying in front of the modal window is still hit first.
    for (int i = numChildren() - 1; i >= 0; --i) {
        UIObject* c = GetChildAt(i);
        if (UIObject* hit = c->HitTest(x - c->x, y - c->y)) return hit;
        if (c == modal) return modal; // the modal layer takes what lies below
    }
    return nullptr;
}

UIObject* UIRoot::focus() const {
    auto f = focus_.lock();
    return f && !f->isDisposed() ? f.get() : nullptr;
}

void UIRoot::SetFocus(UIObject* object) {
    UIObject* old = focus();
    if (old == object) return;
    // Stored before either event goes out, so a FocusOut handler already sees the new focus and
    // may move it on; the check before FocusIn then skips an object that has lost it again.
    focus_ = object ? object->weak_from_this() : std::weak_ptr<UIObject>();
    if (old) old->DispatchEvent(EventType::FocusOut);
    if (object && focus() == object) object->DispatchEvent(EventType::FocusIn);
}

namespace {

void Send(UIObject* target, EventType type, float x, float y, int pointerId) {
    EventContext c;
    c.type = type;
    c.x = x, c.y = y;
    c.pointerId = pointerId;
    target->DispatchEvent(c);
}

// The object that keeps keyboard focus for a press on `hit`.
UIObject* FocusTarget(UIObject* hit) {
    // Null for a press elsewhere, which makes SetFocus clear the focus.
    for (UIObject* o = hit; o; o = o->parent())
        if (auto* in = dynamic_cast<UITextInput*>(o); in && in->editable) return in;
    return nullptr;
}

} // namespace

void UIRoot::ProcessInput() {
    ApplyScreenSize();
    std::vector<Sample> samples;
    if (Input::touchCount() > 0) {
        for (int i = 0; i < Input::touchCount(); ++i) {
            Touch t = Input::GetTouch(i);
            bool up = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
            samples.push_back({t.fingerId, t.position.x, t.position.y, t.phase == TouchPhase::Began, up, !up});
        }
    } else {
        glm::vec2 pos = Input::mousePosition();
        samples.push_back(
            {-1, pos.x, pos.y, Input::GetMouseButtonDown(0), Input::GetMouseButtonUp(0), Input::GetMouseButton(0)});
    }
    for (const Sample& p : samples) ProcessPointer(p);
    // A press whose pointer is gone or let go unseen (a finger lifted, the
    // mouse now behind a touch, a release lost with the focus) ends quietly.
    std::erase_if(presses_, [&](const Press& press) {
        return std::none_of(samples.begin(), samples.end(),
                            [&](const Sample& p) { return p.id == press.id && p.held; });
    });
    glm::vec2 mouse = Input::mousePosition();
    UIObject* underMouse = HitTestScreen(mouse.x, mouse.y);
    if (float wheel = Input::mouseScrollDelta().y; wheel != 0 && underMouse) ScrollUnder(underMouse, wheel);
    bool over = !presses_.empty();
    for (const Sample& p : samples) over = over || HitTestScreen(p.sx, p.sy) != nullptr;
    Stage::SetTouchOnUI(over);
    ProcessKeyboard();
}

UIObject* UIRoot::pressedBy(int pointerId) const {
    for (const Press& p : presses_)
        if (p.id == pointerId)
            if (auto t = p.target.lock(); t && !t->isDisposed()) return t.get();
    return nullptr;
}

namespace {

// The nearest component above `o` (itself included) that scrolls; null when none.
UIComponent* ScrollingAncestor(UIObject* o) {
    for (; o; o = o->parent()) {
        if (dynamic_cast<UISlider*>(o)) return nullptr; // a slider takes its own drags
        if (auto* c = dynamic_cast<UIComponent*>(o); c && c->scrollPane()) return c;
    }
    return nullptr;
}

} // namespace

std::shared_ptr<UIObject> UIRoot::BeginPress(const Sample& p, float x, float y) {
    UIObject* hit = HitTestScreen(p.sx, p.sy);
    if (UIObject* pop = popup(); pop && !IsWithin(hit, pop)) {
        // A press outside the popup closes it; the press on its owner toggles nothing more.
        HidePopup();
        hit = HitTestScreen(p.sx, p.sy);
    }
    auto held = hit ? hit->shared_from_this() : nullptr; // focus callbacks may dispose it
    UIObject* input = FocusTarget(hit);
    SetFocus(input);
    // A press in a text input puts its caret at the nearest character boundary.
    if (input && focus() == input) {
        float lx = 0, ly = 0;
        input->GlobalToLocal(x, y, lx, ly);
        static_cast<UITextInput*>(input)->PlaceCaretAt(lx, scale_);
    }
    Press press;
    press.id = p.id;
    press.target = held;
    press.startX = press.lastX = x, press.startY = press.lastY = y;
    if (UIComponent* pane = ScrollingAncestor(hit)) {
        press.pane = pane->weak_from_this();
        press.paneX = pane->scrollPane()->posX(), press.paneY = pane->scrollPane()->posY();
    }
    std::erase_if(presses_, [&](const Press& q) { return q.id == p.id; });
    presses_.push_back(press);
    if (held && !held->isDisposed()) Send(held.get(), EventType::TouchBegin, x, y, p.id);
    return held;
}

void UIRoot::ProcessPointer(const Sample& p) {
    float x = 0, y = 0;
    ScreenToStage(p.sx, p.sy, x, y);
    UIObject* hit = HitTestScreen(p.sx, p.sy);
    auto held = hit ? hit->shared_from_this() : nullptr;  // callbacks below may dispose it
    if (p.down) hit = (held = BeginPress(p, x, y)).get(); // a release in the same frame follows
    auto it = std::find_if(presses_.begin(), presses_.end(), [&](const Press& q) { return q.id == p.id; });
    if (it == presses_.end()) return;
    // Callbacks below may add or remove presses: work on a copy, write it back by id.
    Press press = *it;
    auto target = press.target.lock();
    if (target && target->isDisposed()) target.reset();
    bool moved = x != press.lastX || y != press.lastY;
    press.lastX = x, press.lastY = y;
    if (moved && !p.up && !DragScroll(press, x, y) && target) Send(target.get(), EventType::TouchMove, x, y, p.id);
    if (p.up) {
        std::erase_if(presses_, [&](const Press& q) { return q.id == p.id; });
        if (press.dragging || !target) return; // the drag took the press
        Send(target.get(), EventType::TouchEnd, x, y, p.id);
        if (!target->isDisposed() && hit && IsWithin(hit, target.get())) Send(hit, EventType::Click, x, y, p.id);
        return;
    }
    for (Press& q : presses_)
        if (q.id == p.id) q = press;
}

bool UIRoot::DragScroll(Press& press, float x, float y) {
    auto pane = std::static_pointer_cast<UIComponent>(press.pane.lock());
    if (!pane || pane->isDisposed() || !pane->scrollPane()) return false;
    ScrollPane* sp = pane->scrollPane();
    bool canX = sp->contentWidth() > pane->width, canY = sp->contentHeight() > pane->height;
    float dx = canX ? x - press.startX : 0, dy = canY ? y - press.startY : 0;
    if (!press.dragging) {
        if (std::abs(dx) < kDragThreshold && std::abs(dy) < kDragThreshold) return false;
        press.dragging = true;
        // The scroll takes the press: the object under it lets go, and gets no click.
        if (auto target = press.target.lock(); target && !target->isDisposed())
            Send(target.get(), EventType::TouchEnd, x, y, press.id);
    }
    sp->SetPos(press.paneX - dx, press.paneY - dy);
    return true;
}

void UIRoot::ScrollUnder(UIObject* hit, float wheel) {
    // The nearest scrolling component under the pointer; wheel away from the user scrolls up.
    for (UIObject* o = hit; o; o = o->parent())
        if (auto* c = dynamic_cast<UIComponent*>(o); c && c->scrollPane()) {
            auto keep = c->shared_from_this(); // scroll listeners may rebuild rows
            c->scrollPane()->ScrollBy(-wheel * kWheelStep);
            return;
        }
}

namespace {

// One editing key on the focused input; false for a key that lets it go.
// Shift with a caret move grows the selection.
bool EditKey(UITextInput& input, const KeyPress& k) {
    const std::string& key = k.key;
    if (key == "return" || key == "escape") return false;
    if (key == "left")
        input.MoveCaret(-1, k.shift);
    else if (key == "right")
        input.MoveCaret(1, k.shift);
    else if (key == "home")
        input.MoveCaretToStart(k.shift);
    else if (key == "end")
        input.MoveCaretToEnd(k.shift);
    else if (key == "backspace")
        input.DeleteBack();
    else if (key == "delete")
        input.DeleteForward();
    else if ((k.ctrl && key == "v") || (k.shift && !k.ctrl && key == "insert"))
        input.InsertText(SdlClipboardText()); // filtered as typed text is
    else if (k.ctrl && key == "a")
        input.SelectAll();
    else if (k.ctrl && (key == "c" || key == "insert")) {
        if (std::string copied = input.CopySelection(); !copied.empty()) SetSdlClipboardText(copied);
    } else if (k.ctrl && key == "x") {
        // Cut only what the clipboard took, so nothing typed is lost.
        if (!input.CopySelection().empty() && SetSdlClipboardText(input.CopySelection())) input.CutSelection();
    }
    return true;
}

} // namespace

void UIRoot::ProcessKeyboard() {
    auto* input = dynamic_cast<UITextInput*>(focus());
    if (!input) return;
    auto keep = input->shared_from_this();
    // Copies: changed handlers run in between and may feed the input layer.
    const std::string typed = Input::inputString();
    const std::vector<KeyPress> keys = Input::keyPresses();
    // Text and keys in the order they came; a handler may move the focus away.
    size_t done = 0;
    for (const KeyPress& k : keys) {
        if (size_t at = std::min(k.textAt, typed.size()); at > done) {
            input->InsertText(std::string_view(typed).substr(done, at - done));
            done = at;
            if (focus() != input) return;
        }
        if (k.composing) continue; // the IME's key: it edits the composition, not the text
        if (!EditKey(*input, k)) return SetFocus(nullptr);
        if (focus() != input) return;
    }
    if (done < typed.size()) input->InsertText(std::string_view(typed).substr(done));
    if (focus() != input) return;
    // The IME shows its candidates beside the caret (window pixels, top-left origin).
    float cx = 0, cy = 0, cw = 0, ch = 0, gx = 0, gy = 0;
    input->CaretRect(scale_, cx, cy, cw, ch);
    input->LocalToGlobal(cx, cy, gx, gy);
    Input::SetTextInputRect(
        {int(gx * scale_), int(gy * scale_), std::max(1, int(cw * scale_)), std::max(1, int(ch * scale_))});
}

void UIRoot::BuildDrawList(DrawList& out) {
    ApplyScreenSize();
    FontAtlas::TrimAll();
    out.Clear();
    DrawContext dc(out, scale_);
    auto keep = shared_from_this(); // drawing never changes the tree, but callbacks in renderers might
    DrawChildren(dc, 0, 0, alpha);
}

} // namespace Engine::UI
