/*
 * Builds the behaviour of the UI tree: events, hit testing, drawing, setting fields by name,
 * disposal, scrolling and text editing. A component holds its children by shared pointer and they
 * point back with a plain parent_, so the paths that add, remove or destroy must update both
 * sides. Drawing runs from parent to child, passing origin and alpha down; hit testing walks the
 * children in reverse draw order and undoes scroll, position, scale and rotation on the way.
 * Events run up a chain of parents captured before the first callback. Text input keeps its caret
 * and anchor as byte offsets on character boundaries and measures afresh for each draw.
 */
#include "engine/ui/UIObjects.h"

#include "engine/base/Debug.h"
#include "engine/core/Input.h"
#include "engine/ui/Controller.h"
#include "engine/ui/DrawContext.h"
#include "engine/ui/FontAtlas.h"
#include "engine/ui/Transition.h"
#include "engine/ui/UIRoot.h"

#include <utility>

#include <algorithm>
#include <cmath>

namespace Engine::UI {

// ---- events ----

int EventListener::Add(EventCallback callback) {
    // Ids start at 1, so the 0 returned for an empty callback matches nothing when it is later
    // passed to Remove.
    if (!callback) return 0;
    callbacks_.emplace_back(nextId_, std::move(callback));
    return nextId_++;
}

int EventListener::Set(EventCallback callback) {
    // The old callbacks go even when the new one is empty, which leaves the listener empty and
    // returns 0. nextId_ keeps counting, so an id from before the Set cannot remove the new
    // callback.
    callbacks_.clear();
    return Add(std::move(callback));
}

void EventListener::Remove(int id) {
    std::erase_if(callbacks_, [&](auto& c) { return c.first == id; });
}

void EventListener::Clear() { callbacks_.clear(); }

void EventListener::Call(EventContext& context) const {
    auto copy = callbacks_; // callbacks may change the list
    // The callbacks share one context, but a StopPropagation does not end this loop: the rest of
    // the list still runs and DispatchEvent looks at the flag afterwards.
    for (auto& [id, fn] : copy) {
        try {
            fn(context);
        } catch (const std::exception& e) {
            Debug::LogException(e);
        } catch (...) {
            Debug::LogException("unknown exception in a UI event callback");
        }
    }
}

// Converting a double outside the int range, or a NaN, is undefined in C++, and std::clamp lets
// NaN through, so both are dealt with before the cast. 1e12 gives 2147483647 and NaN gives 0.
int ClampToInt(double v) {
    if (std::isnan(v)) return 0;
    return int(std::clamp(v, -2147483648.0, 2147483647.0));
}

// ---- UIObject ----

EventListener& UIObject::ListenerOf(EventType type) {
    // ClickItem has no listener among these and gets one static listener shared by all objects, so
    // callbacks must not be added through that reference.
    switch (type) {
    case EventType::Click: return onClick;
    case EventType::Changed: return onChanged;
    case EventType::FocusIn: return onFocusIn;
    case EventType::FocusOut: return onFocusOut;
    case EventType::TouchBegin: return onTouchBegin;
    case EventType::TouchMove: return onTouchMove;
    case EventType::TouchEnd: return onTouchEnd;
    case EventType::ClickItem: break;
    }
    static EventListener none;
    return none;
}

// Without a parent the object is centred in the root. The int cast drops the fraction towards zero
// so the object lands on whole coordinates: a width of 50 in a parent of 101 gives 25, not 25.5.
void UIObject::Center() {
    float pw = parent_ ? parent_->width : UIRoot::inst()->width;
    float ph = parent_ ? parent_->height : UIRoot::inst()->height;
    SetXY(float(int((pw - width) / 2)), float(int((ph - height) / 2)));
}

// The loop checks visibility and alpha of each object that has a parent and stops at the topmost
// one, which must be the root itself and visible. A detached subtree therefore ends at some other
// object and gives false.
bool UIObject::onStage() const {
    const UIObject* o = this;
    for (; o->parent_; o = o->parent_)
        if (!o->visible || o->alpha <= 0) return false;
    return o == UIRoot::inst() && o->visible;
}

// Adds up positions and subtracts the scroll of each scrolling parent; scale and rotation take no
// part. For a child at x 10 in a parent at x 100 scrolled by 30, local 0 becomes 10 - 30 + 100 =
// 80.
void UIObject::LocalToGlobal(float lx, float ly, float& gx, float& gy) const {
    gx = lx, gy = ly;
    for (const UIObject* o = this; o; o = o->parent_) {
        gx += o->x, gy += o->y;
        if (o->parent_ && o->parent_->scrollPane()) {
            gx -= o->parent_->scrollPane()->posX();
            gy -= o->parent_->scrollPane()->posY();
        }
    }
}

// LocalToGlobal only shifts a point, so subtracting the global position of the local origin is its
// exact inverse; the two must keep to the same terms.
void UIObject::GlobalToLocal(float gx, float gy, float& lx, float& ly) const {
    float ox = 0, oy = 0;
    LocalToGlobal(0, 0, ox, oy);
    lx = gx - ox, ly = gy - oy;
}

// The parent may hold the last reference, so this object can be gone when the call returns. Code
// that goes on using it must hold its own reference first, as Dispose does.
void UIObject::RemoveFromParent() {
    if (parent_) parent_->RemoveChild(this);
}

namespace {

// Numbers from outside stay within what a float layout can hold.
bool AsNumber(const PropValue& v, float& out) {
    // NaN becomes 0 and infinities end at plus or minus 1e9. A value of another type leaves the
    // field as it was and returns false.
    if (auto* d = std::get_if<double>(&v)) return out = std::isnan(*d) ? 0.0f : float(std::clamp(*d, -1e9, 1e9)), true;
    return false;
}
bool AsBool(const PropValue& v, bool& out) {
    if (auto* b = std::get_if<bool>(&v)) return out = *b, true;
    return false;
}
bool AsString(const PropValue& v, std::string& out) {
    if (auto* s = std::get_if<std::string>(&v)) return out = *s, true;
    return false;
}
bool AsColor(const PropValue& v, uint32_t& out) {
    std::string s;
    return AsString(v, s) && ParseColor(s, out);
}

} // namespace

// Subclasses test their own keys first and pass the rest down to here. False means an unknown key
// or a value of the wrong type.
bool UIObject::SetProperty(std::string_view key, const PropValue& v) {
    if (key == "x") return AsNumber(v, x);
    if (key == "y") return AsNumber(v, y);
    if (key == "width" || key == "height") {
        // The number is read into a local first, so a wrong type leaves the size alone; SetSize
        // then gets the new side together with the current other one.
        float n = 0;
        if (!AsNumber(v, n)) return false;
        key == "width" ? SetSize(n, height) : SetSize(width, n);
        return true;
    }
    if (key == "pivotX") return AsNumber(v, pivotX);
    if (key == "pivotY") return AsNumber(v, pivotY);
    if (key == "scaleX") return AsNumber(v, scaleX);
    if (key == "scaleY") return AsNumber(v, scaleY);
    if (key == "rotation") return AsNumber(v, rotation);
    if (key == "alpha") return AsNumber(v, alpha);
    if (key == "visible") return AsBool(v, visible);
    if (key == "touchable") return AsBool(v, touchable);
    if (key == "grayed") return AsBool(v, grayed);
    if (key == "name") return AsString(v, name);
    return false;
}

// Requires that the object and its ancestors are owned by shared pointers, since shared_from_this
// throws otherwise. The path is fixed here: moving an object to another parent in a callback does
// not change who hears this event.
void UIObject::DispatchEvent(EventContext& context) {
    if (!context.initiator) context.initiator = this;
    // Hold the chain first: a callback may dispose or detach any of it.
    std::vector<std::shared_ptr<UIObject>> chain;
    for (UIObject* o = this; o; o = o->parent_) chain.push_back(o->shared_from_this());
    for (auto& o : chain) {
        // An object disposed by an earlier callback ends the walk, so its ancestors do not get the
        // event either.
        if (o->isDisposed()) break;
        context.sender = o.get();
        // The object's own handling comes before its listener and can stop the event, in which
        // case the listener does not run at all.
        o->HandleOwn(context);
        if (context.isPropagationStopped()) break;
        o->ListenerOf(context.type).Call(context);
        if (context.isPropagationStopped() || !context.bubbles) break;
    }
}

void UIObject::DispatchEvent(EventType type) {
    EventContext c;
    c.type = type;
    // Changes and focus events concern one object: a field's Changed does not show up as a Changed
    // of the component around it.
    c.bubbles = type != EventType::Changed && type != EventType::FocusIn && type != EventType::FocusOut;
    DispatchEvent(c);
}

// The right and bottom edges are excluded, so a point on the border of two touching boxes hits
// just one: with a width of 100, x 99.9 is inside and 100 is not.
UIObject* UIObject::HitTest(float lx, float ly) {
    if (!visible || !touchable || grayed) return nullptr;
    return lx >= 0 && ly >= 0 && lx < width && ly < height ? this : nullptr;
}

void UIObject::Draw(DrawContext&, float, float, float) {}

// An empty visiblePages leaves visibility alone. The page's properties are set after it, so a
// "visible" entry there wins, and a later gear overrides an earlier one. A page without an entry
// resets nothing: values set for the previous page stay.
void UIObject::ApplyGears(const Controller& c) {
    for (const Gear& g : gears) {
        if (g.controller != c.name) continue;
        int page = c.selectedIndex();
        if (!g.visiblePages.empty())
            visible = std::find(g.visiblePages.begin(), g.visiblePages.end(), page) != g.visiblePages.end();
        for (auto& [p, props] : g.pageProps)
            if (p == page)
                for (auto& [key, value] : props) SetProperty(key, value);
    }
}

void UIObject::Dispose() {
    if (disposed_) return;
    // Set before anything else so that a second call, also one made during the teardown, returns
    // at once.
    disposed_ = true;
    auto self = weak_from_this().lock(); // removing from the parent may free it
    RemoveFromParent();
    // Callbacks may hold references back to this object, and dropping them breaks such cycles. A
    // listener that is running at this moment works on its own copy, so clearing the list does not
    // disturb it.
    onClick.Clear(), onChanged.Clear(), onFocusIn.Clear(), onFocusOut.Clear();
    onTouchBegin.Clear(), onTouchMove.Clear(), onTouchEnd.Clear();
}

// ---- UIComponent ----

UIComponent::UIComponent() = default;
// Children can outlive the component when other code holds them; without this their parent_ would
// point at freed memory. They are detached here, not disposed.
UIComponent::~UIComponent() {
    for (auto& c : children_) c->parent_ = nullptr;
}

void UIComponent::AddChild(std::shared_ptr<UIObject> child) { AddChildAt(std::move(child), numChildren()); }

void UIComponent::AddChildAt(std::shared_ptr<UIObject> child, int index) {
    if (!child || child.get() == this) return;
    // The child leaves its old place before the index is clamped, so the index counts in the list
    // without it. With A, B, C, adding A again through AddChild passes 3, which is clamped to 2
    // and gives B, C, A. The shared pointer passed in keeps the child alive between the two steps.
    if (child->parent_ == this)
        RemoveChild(child.get());
    else
        child->RemoveFromParent();
    index = std::clamp(index, 0, numChildren());
    child->parent_ = this;
    children_.insert(children_.begin() + index, std::move(child));
}

// The pointer is only compared, so one that is not a child here changes nothing.
void UIComponent::RemoveChild(UIObject* child) {
    for (size_t i = 0; i < children_.size(); ++i) {
        if (children_[i].get() != child) continue;
        auto keep = std::move(children_[i]); // freed after the list is consistent
        children_.erase(children_.begin() + long(i));
        keep->parent_ = nullptr;
        return;
    }
}

void UIComponent::RemoveChildren() {
    // The list is emptied before any child can be freed, so a destructor that looks at this
    // component finds no half-removed children. The children are not disposed.
    auto gone = std::exchange(children_, {});
    for (auto& c : gone) c->parent_ = nullptr;
}

UIObject* UIComponent::GetChildAt(int index) const {
    return index >= 0 && index < numChildren() ? children_[size_t(index)].get() : nullptr;
}

UIObject* UIComponent::GetChild(std::string_view childName) const {
    // Names need not be unique; the earliest child in draw order wins.
    for (auto& c : children_)
        if (c->name == childName) return c.get();
    return nullptr;
}

UIObject* UIComponent::GetChildByPath(std::string_view path) const {
    const UIComponent* at = this;
    UIObject* found = nullptr;
    // Takes one name per round: "a.b.c" finds a here, b in a, then c in b, and returns c because
    // no dot is left. A missing name returns null, and so does a step into something that is not a
    // component, since the cast then ends the loop. A child whose name contains a dot cannot be
    // reached this way.
    while (at) {
        size_t dot = path.find('.');
        found = at->GetChild(path.substr(0, dot));
        if (!found || dot == std::string_view::npos) return found;
        path.remove_prefix(dot + 1);
        at = dynamic_cast<UIComponent*>(found);
    }
    return nullptr;
}

int UIComponent::GetChildIndex(const UIObject* child) const {
    for (size_t i = 0; i < children_.size(); ++i)
        if (children_[i].get() == child) return int(i);
    return -1;
}

void UIComponent::AddController(std::shared_ptr<Controller> c) {
    if (!c) return;
    // The owner is set before the controller joins the list. With two of the same name,
    // GetController returns the one added first.
    c->owner_ = this;
    controllers_.push_back(std::move(c));
}

Controller* UIComponent::GetController(std::string_view controllerName) const {
    for (auto& c : controllers_)
        if (c->name == controllerName) return c.get();
    return nullptr;
}

void UIComponent::AddTransition(std::shared_ptr<Transition> t) {
    if (!t) return;
    t->owner_ = this;
    transitions_.push_back(std::move(t));
}

Transition* UIComponent::GetTransition(std::string_view transitionName) const {
    for (auto& t : transitions_)
        if (t->name == transitionName) return t.get();
    return nullptr;
}

// Calling it again keeps the existing pane and its position. Clipping goes on with it because
// scrolled content reaches beyond the box.
void UIComponent::EnableScroll() {
    if (!scroll_) scroll_ = std::make_unique<ScrollPane>(this);
    clipChildren = true;
}

bool UIComponent::SetProperty(std::string_view key, const PropValue& v) {
    if (key == "opaque") return AsBool(v, opaque);
    if (key == "clip") return AsBool(v, clipChildren);
    if (key == "background") return AsColor(v, background);
    return UIObject::SetProperty(key, v);
}

namespace {

// A point in an object's own coordinates as drawn (scaled and turned about
// its pivot) back to where it lies unscaled; false when scaled to nothing.
bool UntransformPoint(const UIObject& o, float& x, float& y) {
    // Spares the trigonometry for objects that are neither scaled nor turned.
    if (o.scaleX == 1 && o.scaleY == 1 && o.rotation == 0) return true;
    if (o.scaleX == 0 || o.scaleY == 0 || !std::isfinite(o.scaleX) || !std::isfinite(o.scaleY)) return false;
    // The pivot is a share of the size, so 0.5 and 0.5 is the middle whatever the object measures.
    float px = o.pivotX * o.width, py = o.pivotY * o.height;
    float rad = std::isfinite(o.rotation) ? -o.rotation * 3.14159265f / 180 : 0;
    float c = std::cos(rad), s = std::sin(rad), dx = x - px, dy = y - py;
    // The turn is undone first and the scale second, the reverse of how the object is drawn. A 100
    // by 100 object with its pivot in the middle and scale 2 reaches from -50 to 150: for x -50,
    // dx is -100 and the result is 50 - 100 / 2 = 0, its left edge.
    x = px + (dx * c - dy * s) / o.scaleX;
    y = py + (dx * s + dy * c) / o.scaleY;
    return true;
}

} // namespace

UIObject* UIComponent::HitTest(float lx, float ly) {
    // touchable is not tested here: a component with it off still lets its children be hit,
    // whereas a hidden or grayed one takes its whole subtree out.
    if (!visible || grayed) return nullptr;
    bool inside = lx >= 0 && ly >= 0 && lx < width && ly < height;
    // Children may stick out of the box and still be hit there, unless the component clips them.
    if (!inside && (clipChildren || scroll_)) return nullptr;
    float sx = scroll_ ? scroll_->posX() : 0, sy = scroll_ ? scroll_->posY() : 0;
    // Later children are drawn over earlier ones, so the search starts at the end to find the
    // topmost.
    for (int i = numChildren() - 1; i >= 0; --i) {
        UIObject* c = children_[size_t(i)].get();
        // Adding the scroll turns the point into content coordinates: at local x 10 with a scroll
        // of 30, a child at x 25 sees 15. Draw subtracts the same scroll, and the two must agree.
        float cx = lx + sx - c->x, cy = ly + sy - c->y;
        if (!UntransformPoint(*c, cx, cy)) continue;
        if (UIObject* hit = c->HitTest(cx, cy)) return hit;
    }
    // A component that is not opaque lets the pointer through its empty area to whatever lies
    // behind it.
    return inside && opaque && touchable ? this : nullptr;
}

void UIComponent::Draw(DrawContext& dc, float ox, float oy, float parentAlpha) {
    // Alpha multiplies down the tree, 0.5 inside 0.5 giving 0.25, so a component at 0 can skip its
    // whole subtree.
    float a = parentAlpha * alpha;
    if (!visible || a <= 0) return;
    if (background) dc.Fill(ox + x, oy + y, width, height, WithAlpha(background, a));
    DrawChildren(dc, ox, oy, a);
}

void UIComponent::DrawChildren(DrawContext& dc, float ox, float oy, float a) {
    // Kept in a local so that the push and the pop stay paired even if a child's drawing changes
    // the flags.
    bool clip = clipChildren || scroll_;
    if (clip) dc.PushClip(ox + x, oy + y, width, height);
    float cx = ox + x - (scroll_ ? scroll_->posX() : 0), cy = oy + y - (scroll_ ? scroll_->posY() : 0);
    for (size_t i = 0; i < children_.size(); ++i) {
        UIObject* c = children_[i].get();
        if (!c->visible) continue;
        if (clip && !dc.Visible(cx + c->x, cy + c->y, c->width, c->height)) continue;
        bool turned = c->scaleX != 1 || c->scaleY != 1 || c->rotation != 0;
        // Marks where this child's vertices begin, so Transform touches nothing drawn before it.
        // Nested turns work because an inner child is transformed first and its vertices then fall
        // into the outer range.
        size_t mark = turned ? dc.vertexMark() : 0;
        c->Draw(dc, cx, cy, a);
        // Scale and rotation act on what the object drew, children included, about its pivot.
        if (turned)
            dc.Transform(mark, cx + c->x + c->pivotX * c->width, cy + c->y + c->pivotY * c->height, c->scaleX,
                         c->scaleY, c->rotation);
    }
    if (clip) dc.PopClip();
}

void UIComponent::Dispose() {
    if (isDisposed()) return;
    // Holds the component to the end of the teardown, as leaving its parent may drop the last
    // other reference.
    auto self = weak_from_this().lock();
    // With the list emptied and parent_ cleared, a child's Dispose does not call back into
    // RemoveChild while this loop runs.
    auto gone = std::exchange(children_, {});
    for (auto& c : gone) {
        c->parent_ = nullptr;
        c->Dispose();
    }
    for (auto& ctl : controllers_) ctl->onChanged.Clear(); // kept: script handles may still point at them
    for (auto& t : transitions_) t->Stop(false, false);    // kept too; they end without calling back
    UIObject::Dispose();
}

// ---- ScrollPane ----

float ScrollPane::contentWidth() const {
    // Starts at 0, so an empty pane has no width and children left of the origin do not count.
    // Hidden children do count.
    float w = 0;
    for (auto& c : owner_->children()) w = std::max(w, c->x + c->width);
    return w;
}

float ScrollPane::contentHeight() const {
    // A negative override means measure the children; 0 is a real height and stops scrolling.
    if (contentHeightOverride >= 0) return contentHeightOverride;
    float h = 0;
    for (auto& c : owner_->children()) h = std::max(h, c->y + c->height);
    return h;
}

void ScrollPane::SetPos(float x, float y) {
    // Content smaller than the view has an upper limit of 0 and stays put. With 500 of content in
    // a view of 200 the limit is 300, so asking for 400 gives 300.
    float nx = std::clamp(x, 0.0f, std::max(0.0f, contentWidth() - owner_->width));
    float ny = std::clamp(y, 0.0f, std::max(0.0f, contentHeight() - owner_->height));
    // Tested after clamping, so pushing on at the end of the content raises no more events.
    if (nx == posX_ && ny == posY_) return;
    // Both fields are written before the callbacks, which can then read the new position. The
    // listener is called directly, so this event does not bubble.
    posX_ = nx, posY_ = ny;
    EventContext c;
    c.type = EventType::Changed;
    c.initiator = c.sender = owner_;
    onScroll.Call(c);
}

// ---- Image ----

bool UIImage::SetProperty(std::string_view key, const PropValue& v) {
    if (key == "color") return AsColor(v, color);
    return UIObject::SetProperty(key, v);
}

void UIImage::Draw(DrawContext& dc, float ox, float oy, float parentAlpha) {
    if (!texture || !visible) return; // a missing texture shows nothing
    dc.Image(*texture, ox + x, oy + y, width, height, slice, WithAlpha(color, parentAlpha * alpha));
}

// ---- Label ----

bool UILabel::SetProperty(std::string_view key, const PropValue& v) {
    if (key == "text") {
        std::string s;
        if (!AsString(v, s)) return false;
        SetText(s);
        return true;
    }
    if (key == "fontSize") return AsNumber(v, fontSize);
    if (key == "color") return AsColor(v, color);
    if (key == "font") return AsString(v, font);
    if (key == "rich") return AsBool(v, rich);
    if (key == "singleLine") return AsBool(v, singleLine);
    // A word that is not known leaves the alignment as it was and returns false.
    if (key == "align" || key == "verticalAlign") {
        std::string s;
        if (!AsString(v, s)) return false;
        if (key == "align") {
            if (s == "left") return align = AlignH::Left, true;
            if (s == "center") return align = AlignH::Center, true;
            if (s == "right") return align = AlignH::Right, true;
        } else {
            if (s == "top") return verticalAlign = AlignV::Top, true;
            if (s == "middle") return verticalAlign = AlignV::Middle, true;
            if (s == "bottom") return verticalAlign = AlignV::Bottom, true;
        }
        return false;
    }
    return UIObject::SetProperty(key, v);
}

UILabel::UILabel() = default;
UILabel::~UILabel() = default;

void UILabel::Draw(DrawContext& dc, float ox, float oy, float parentAlpha) {
    std::string_view shown = DisplayText();
    if (!visible || shown.empty()) return;
    DrawShown(dc, shown, ox + x, oy + y, align, singleLine, parentAlpha * alpha);
}

// Lays the text out only when something it depends on has changed, and otherwise draws the stored
// layout. Position and alpha are not part of the key, so moving, fading or scrolling costs no new
// layout.
void UILabel::DrawShown(DrawContext& dc, std::string_view shown, float boxX, float boxY, AlignH as, bool oneLine,
                        float a) {
    FontAtlas* atlas = FontAtlas::Get(font);
    if (!atlas) return;
    if (!layout_) layout_ = std::make_unique<TextLayout>();
    TextLayout::Key& k = layout_->key;
    TextStyle base{color, fontSize, false, false};
    // Field by field, so an unchanged label costs a comparison and no copy.
    bool same = k.text == shown && k.font == font && k.base == base && k.w == width && k.h == height &&
                k.scale == dc.scale() && k.align == as && k.valign == verticalAlign && k.singleLine == oneLine &&
                k.rich == rich && k.atlas == atlas && k.atlasGeneration == atlas->generation();
    // Whatever influences LayoutText must be in both the comparison above and the assignments
    // below; left out of the first, a change would go on showing the old layout.
    if (!same) {
        k.text.assign(shown), k.font = font, k.base = base, k.w = width, k.h = height, k.scale = dc.scale();
        k.align = as, k.valign = verticalAlign, k.singleLine = oneLine, k.rich = rich;
        k.atlas = atlas, k.atlasGeneration = atlas->generation();
        // Text without a tag is one run in the base style, rich or not: no parse, no copy.
        if (rich && shown.find('<') != std::string_view::npos) {
            std::vector<TextRun> parsed = ParseRichText(shown, base);
            // The spans refer to the strings in the parsed runs, which must therefore live until
            // LayoutText returns.
            std::vector<TextSpan> runs(parsed.size());
            for (size_t i = 0; i < parsed.size(); ++i) runs[i] = {parsed[i].text, parsed[i].style};
            dc.LayoutText(runs, *atlas, width, height, as, verticalAlign, oneLine, *layout_);
        } else {
            const TextSpan plain{shown, base};
            dc.LayoutText({&plain, 1}, *atlas, width, height, as, verticalAlign, oneLine, *layout_);
        }
    }
    dc.DrawText(*layout_, boxX, boxY, a);
}

// ---- Text input ----

namespace {

// True when `cp` matches a character class such as "0-9a-z" ("^" negates;
// surrounding brackets allowed).
bool Allowed(std::string_view cls, uint32_t cp) {
    // An empty class allows everything, while "[]" allows nothing, because the brackets come off
    // after this test. "^" on its own allows everything: no entry matches and the result is
    // negated.
    if (cls.empty()) return true;
    if (cls.size() >= 2 && cls.front() == '[' && cls.back() == ']') cls = cls.substr(1, cls.size() - 2);
    bool negate = !cls.empty() && cls.front() == '^';
    if (negate) cls.remove_prefix(1);
    std::vector<uint32_t> cps;
    for (size_t i = 0; i < cls.size();) cps.push_back(NextCodepoint(cls, i));
    bool hit = false;
    for (size_t i = 0; i < cps.size() && !hit; ++i) {
        // A dash forms a range only with a character on both sides. "0-9_" reads 0 to 9 and jumps
        // to the underscore; in "a-" the dash stands for itself.
        if (i + 2 < cps.size() && cps[i + 1] == '-') {
            hit = cp >= cps[i] && cp <= cps[i + 2];
            i += 2;
        } else {
            hit = cp == cps[i];
        }
    }
    return hit != negate;
}

size_t CountCodepoints(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n) NextCodepoint(s, i);
    return n;
}

// Code point boundaries are where NextCodepoint stops, so a bad byte in the
// text is a character of its own and the caret never lands inside one.
size_t NextBoundary(std::string_view s, size_t at) {
    if (at < s.size()) NextCodepoint(s, at);
    return at;
}

// Looks back up to four bytes, the longest UTF-8 sequence, for a byte that can start a character,
// and accepts it only if decoding from there ends exactly at `at`. For C3 A9 at 2 that gives 0.
// For "a" and a stray 80 at 2, decoding the "a" ends at 1, so the stray byte is a character of its
// own and the result is 1.
size_t PrevBoundary(std::string_view s, size_t at) {
    if (at == 0) return 0;
    for (size_t k = 1; k <= 4 && k <= at; ++k) {
        if ((uint8_t(s[at - k]) & 0xC0) == 0x80) continue; // a continuation byte
        size_t i = at - k;
        NextCodepoint(s, i);
        return i == at ? at - k : at - 1;
    }
    return at - 1;
}

} // namespace

bool UITextInput::focused() const { return UIRoot::inst()->focus() == this; }

void UITextInput::SetText(std::string_view value) {
    text_.assign(value);
    // The old offsets could lie beyond the new text, so both go to its end, which also drops the
    // selection. No Changed event is sent, and maxLength and restrict are not applied.
    caret_ = anchor_ = text_.size();
}

// Sends no event: callers do so once their whole edit is done, so that replacing a selection
// raises one Changed and not two.
bool UITextInput::EraseSelection() {
    size_t from = selectionStart(), to = selectionEnd();
    if (from == to) return false;
    text_.erase(from, to - from);
    caret_ = anchor_ = from;
    return true;
}

void UITextInput::InsertText(std::string_view utf8) {
    if (!editable) return;
    // What stays of the text counts towards maxLength: the selection goes.
    size_t from = selectionStart(), to = selectionEnd();
    // With maxLength 5 and "ell" selected in "hello", 2 characters stay, so of a pasted "abcd"
    // three fit and the text becomes "habco".
    size_t count = CountCodepoints(text_) - CountCodepoints(std::string_view(text_).substr(from, to - from));
    std::string add;
    for (size_t i = 0; i < utf8.size();) {
        size_t start = i;
        uint32_t cp = NextCodepoint(utf8, i);
        if (cp < 0x20 || cp == 0x7F || cp == 0xFFFD) continue; // control bytes and line breaks, broken UTF-8
        // Filtered before the limit is tested, so refused characters use up none of the room.
        if (!Allowed(restrict, cp)) continue;
        if (maxLength > 0 && int(count) >= maxLength) break;
        add.append(utf8.substr(start, i - start));
        ++count;
    }
    // When nothing survives the filters the selection stays and no event is sent: a refused key
    // does not delete text.
    if (add.empty()) return;
    EraseSelection();
    text_.insert(caret_, add);
    caret_ = anchor_ = caret_ + add.size();
    DispatchEvent(EventType::Changed);
}

void UITextInput::DeleteBack() {
    if (!editable) return;
    // A selection is deleted in place of the character before the caret. At the start of the text
    // with nothing selected there is no change and no event.
    if (!EraseSelection()) {
        if (caret_ == 0) return;
        size_t start = PrevBoundary(text_, caret_);
        text_.erase(start, caret_ - start);
        caret_ = anchor_ = start;
    }
    DispatchEvent(EventType::Changed);
}

void UITextInput::DeleteForward() {
    if (!editable) return;
    if (!EraseSelection()) {
        if (caret_ >= text_.size()) return;
        text_.erase(caret_, NextBoundary(text_, caret_) - caret_);
    }
    DispatchEvent(EventType::Changed);
}

void UITextInput::MoveCaret(int codepoints, bool extend) {
    // A plain move with a selection goes to its edge in that direction, whatever the step count:
    // with bytes 2 to 5 selected, one step right puts the caret at 5.
    if (!extend && anchor_ != caret_ && codepoints != 0) {
        caret_ = anchor_ = codepoints < 0 ? selectionStart() : selectionEnd();
        return;
    }
    for (; codepoints < 0 && caret_ > 0; ++codepoints) caret_ = PrevBoundary(text_, caret_);
    for (; codepoints > 0 && caret_ < text_.size(); --codepoints) caret_ = NextBoundary(text_, caret_);
    if (!extend) anchor_ = caret_;
}

void UITextInput::MoveCaretToStart(bool extend) {
    caret_ = 0;
    if (!extend) anchor_ = caret_;
}

void UITextInput::MoveCaretToEnd(bool extend) {
    caret_ = text_.size();
    if (!extend) anchor_ = caret_;
}

// A password stays where it was typed.
std::string UITextInput::CopySelection() const { return password ? std::string() : selectedText(); }

std::string UITextInput::CutSelection() {
    std::string out = editable ? CopySelection() : std::string();
    // Also stops a password field, whose copy is empty: its text must not be erased when the user
    // gets nothing for it.
    if (out.empty()) return out;
    EraseSelection();
    DispatchEvent(EventType::Changed);
    return out;
}

bool UITextInput::SetProperty(std::string_view key, const PropValue& v) {
    if (key == "restrict") return AsString(v, restrict);
    if (key == "placeholder") return AsString(v, placeholder);
    if (key == "password") return AsBool(v, password);
    if (key == "editable") return AsBool(v, editable);
    if (key == "maxLength") {
        float n = 0;
        if (!AsNumber(v, n)) return false;
        // The fraction is cut off, and NaN arrives as 0, which InsertText takes as no limit. A
        // lower limit does not shorten text that is already there.
        maxLength = ClampToInt(n);
        return true;
    }
    return UILabel::SetProperty(key, v);
}

std::string_view UITextInput::DisplayText() const {
    if (!password) return text_;
    // The returned view points into masked_, so it holds until the next call refills it.
    masked_.assign(CountCodepoints(text_), '*');
    return masked_;
}

constexpr uint32_t kSelectionColor = 0x3D8BFF66; // a light blue behind the selected text
constexpr float kCaretWidth = 1;                 // stage pixels

// The result of one Measure call. The view refers to text held by the field, so it must not be
// kept past the next Measure or edit.
struct UITextInput::Line {
    std::string_view view;                           // the shown text with the composition at the caret
    float left = 0, top = 0, height = 0, ascent = 0; // local: where the view starts (scrolled), its line
    float caretX = 0;                                // local
    float compositionX = 0, compositionWidth = 0;    // local
    float selectionX = 0, selectionWidth = 0;        // local; none while composing
};

float UITextInput::Scroll(float total, float caretIn, bool follow) const {
    // The caret's width counts as well, so that a caret after the last character still fits.
    if (total + kCaretWidth <= width) { // it fits: aligned as asked
        scroll_ = 0;
        return align == AlignH::Center ? (width - total) / 2 : align == AlignH::Right ? width - total : 0;
    }
    // Too long for the box: left-aligned and scrolled, just enough to keep the caret inside.
    if (follow) scroll_ = std::max(std::min(scroll_, caretIn), caretIn + kCaretWidth - width);
    // Following gives the scroll the caret needs: in a box 100 wide, a caret at 250 needs 250 + 1
    // - 100 = 151. The clamp then closes the gap after deletions: if the text shrinks to 180 the
    // scroll can be at most 81.
    scroll_ = std::clamp(scroll_, 0.0f, total + kCaretWidth - width);
    return -scroll_;
}

UITextInput::Line UITextInput::Measure(float scale) const {
    Line l;
    std::string_view shown = DisplayText();
    l.view = shown;
    FontAtlas* atlas = FontAtlas::Get(font);
    if (!atlas) return l;
    // Text offsets map into the shown text: one '*' per code point when masked.
    auto shownAt = [&](size_t byte) {
        return password ? CountCodepoints(std::string_view(text_).substr(0, byte)) : byte;
    };
    // In a password field a two-byte character before the caret is byte offset 2 in text_ but 1 in
    // the stars.
    size_t at = shownAt(caret_);
    bool focus = focused();
    // The composition belongs to the application's input as a whole, so a field without focus must
    // not show it.
    std::string_view composition = focus ? std::string_view(Engine::Input::compositionString()) : "";
    if (!composition.empty()) {
        // Built in a member because the returned Line refers to it after this function ends.
        view_.assign(shown.substr(0, at)).append(composition).append(shown.substr(at));
        l.view = view_;
    }
    auto all = DrawContext::MeasureLine(*atlas, shown, fontSize, scale);
    l.ascent = all.ascent, l.height = all.height;
    float before = DrawContext::MeasureLine(*atlas, shown.substr(0, at), fontSize, scale).width;
    l.compositionWidth = DrawContext::MeasureLine(*atlas, composition, fontSize, scale).width;
    // The IME's cursor counts code points into the composition.
    size_t cursor = 0;
    for (int n = 0; n < Engine::Input::compositionCursor() && cursor < composition.size(); ++n)
        NextCodepoint(composition, cursor);
    float caretIn = before + DrawContext::MeasureLine(*atlas, composition.substr(0, cursor), fontSize, scale).width;
    l.left = Scroll(all.width + l.compositionWidth, caretIn, focus);
    // The inner max keeps the upper bound from falling below 0 in a box narrower than the caret,
    // which std::clamp does not allow.
    l.caretX = std::clamp(l.left + caretIn, 0.0f, std::max(0.0f, width - kCaretWidth));
    l.compositionX = l.left + before;
    if (anchor_ != caret_ && composition.empty()) {
        size_t from = shownAt(selectionStart()), to = shownAt(selectionEnd());
        l.selectionX = l.left + DrawContext::MeasureLine(*atlas, shown.substr(0, from), fontSize, scale).width;
        l.selectionWidth = DrawContext::MeasureLine(*atlas, shown.substr(from, to - from), fontSize, scale).width;
    }
    if (verticalAlign == AlignV::Middle) l.top = (height - l.height) / 2;
    if (verticalAlign == AlignV::Bottom) l.top = height - l.height;
    return l;
}

// Measure may update the scroll, so asking for the rectangle can itself move the text that is
// drawn next.
void UITextInput::CaretRect(float scale, float& cx, float& cy, float& cw, float& ch) const {
    Line l = Measure(scale);
    cx = l.caretX, cy = l.top, cw = kCaretWidth, ch = l.height;
}

void UITextInput::PlaceCaretAt(float localX, float scale) {
    FontAtlas* atlas = FontAtlas::Get(font);
    if (!atlas) return;
    float pen = Measure(scale).left;
    size_t at = 0;
    // Walks the real text even when stars are shown, so the caret ends up as a byte offset into
    // text_. With characters 10 wide starting at 0, a click at 14 passes the first (14 is not
    // below 5) and stops at the second (14 is below 15): the caret goes between them. A click past
    // the end puts it at the end.
    while (at < text_.size()) {
        size_t next = NextBoundary(text_, at);
        std::string_view glyph = password ? std::string_view("*") : std::string_view(text_).substr(at, next - at);
        float w = DrawContext::MeasureLine(*atlas, glyph, fontSize, scale).width;
        if (localX < pen + w / 2) break; // nearer the boundary before this character
        pen += w;
        at = next;
    }
    caret_ = anchor_ = at;
}

void UITextInput::Draw(DrawContext& dc, float ox, float oy, float parentAlpha) {
    if (!visible) return;
    float a = parentAlpha * alpha;
    Line l = Measure(dc.scale());
    // Scrolled text starts left of the box and runs beyond it on the right, so it has to be
    // clipped. The selection goes in first, behind the text, and the caret last, on top.
    dc.PushClip(ox + x, oy + y, width, height);
    if (l.selectionWidth > 0 && focused())
        dc.Fill(ox + x + l.selectionX, oy + y + l.top, l.selectionWidth, l.height, WithAlpha(kSelectionColor, a));
    if (!l.view.empty()) {
        // Left-aligned because Measure has already put the alignment and the scroll into l.left;
        // aligning again here would shift the text twice.
        DrawShown(dc, l.view, ox + x + l.left, oy + y, AlignH::Left, true, a);
    } else if (!placeholder.empty()) {
        TextStyle ph{0x999999FF, fontSize, false, false};
        dc.Text({{placeholder, ph}}, font, ox + x, oy + y, width, height, align, verticalAlign, true, a);
    }
    // The composition is underlined: it is not text yet.
    if (l.compositionWidth > 0)
        dc.Fill(ox + x + l.compositionX, oy + y + l.top + l.ascent + 2, l.compositionWidth, 1, WithAlpha(color, a));
    if (focused()) dc.Fill(ox + x + l.caretX, oy + y + l.top, kCaretWidth, l.height, WithAlpha(color, a));
    dc.PopClip();
}

// ---- Loader ----

bool Loader::SetProperty(std::string_view key, const PropValue& v) {
    if (key == "url") {
        std::string s;
        if (!AsString(v, s)) return false;
        SetUrl(std::move(s));
        return true;
    }
    if (key == "color") return AsColor(v, color);
    return UIObject::SetProperty(key, v);
}

void Loader::Draw(DrawContext& dc, float ox, float oy, float parentAlpha) {
    // A loader without a texture draws nothing but keeps its place and size in the tree.
    if (!texture_ || !visible) return;
    static const float none[4] = {0, 0, 0, 0};
    dc.Image(*texture_, ox + x, oy + y, width, height, none, WithAlpha(color, parentAlpha * alpha));
}

} // namespace Engine::UI
