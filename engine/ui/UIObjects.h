#pragma once
// The UI system's objects. Every object has a name, a rectangle in its
// parent's coordinates (design pixels, origin top-left, y down), a pivot,
// visibility, alpha, a user-data slot and its event listeners. Components
// hold children (drawn and hit in order: the last child is in front) and
// controllers. Objects are shared: a parent holds its children, code holds
// UIRef handles that read null once the object is disposed (its package
// removed, its parent disposed).
#include "engine/core/Object.h"
#include "engine/ui/UIEvents.h"

#include <algorithm>
#include <any>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Engine::UI {

class UIComponent;
class Controller;
class Transition;
class DrawContext;
class UIPackage;
struct TextLayout;

// A property value as packages and controller pages give it.
using PropValue = std::variant<double, bool, std::string>;
// A number from outside as an int: NaN gives 0, the rest is clamped.
int ClampToInt(double v);

// Per-controller page states of one object: the pages it is visible on
// (empty: every page) and properties set when a page is selected.
struct Gear {
    std::string controller;
    std::vector<int> visiblePages;
    std::vector<std::pair<int, std::vector<std::pair<std::string, PropValue>>>> pageProps;
};

// A texture as the UI uses it: the engine texture plus a count of the UI
// objects showing it. Releasing the last reference does not destroy the
// engine texture; its owner does.
class UITexture {
public:
    UITexture() = default;
    explicit UITexture(Ref<Object> native) : native_(native) {}
    const Ref<Object>& nativeTexture() const { return native_; }
    int refCount() const { return refCount_; }
    void AddRef() { ++refCount_; }
    void ReleaseRef() {
        if (refCount_ > 0) --refCount_;
    }

private:
    Ref<Object> native_;
    int refCount_ = 0;
};

class UIObject : public std::enable_shared_from_this<UIObject> {
public:
    UIObject() = default;
    virtual ~UIObject() = default;
    UIObject(const UIObject&) = delete;
    UIObject& operator=(const UIObject&) = delete;

    std::string name;
    // Free for the application (scripts keep their extension function here).
    std::any data;

    float x = 0, y = 0, width = 0, height = 0;
    float pivotX = 0, pivotY = 0; // 0..1 of the size; rotation and scale centre
    float scaleX = 1, scaleY = 1;
    float rotation = 0; // degrees, clockwise, about the pivot
    // Scale and rotation are drawn (children too) and hit tested; LocalToGlobal ignores them.
    float alpha = 1;
    bool visible = true;
    // False: the pointer passes through this object (its children still take it).
    bool touchable = true;
    // Grayed-out objects draw dimmed and take no clicks.
    bool grayed = false;
    std::vector<Gear> gears;

    EventListener onClick, onChanged, onFocusIn, onFocusOut, onTouchBegin, onTouchMove, onTouchEnd;
    EventListener& ListenerOf(EventType type);

    void SetXY(float nx, float ny) { x = nx, y = ny; }
    virtual void SetSize(float w, float h) { width = w, height = h; }
    void Center(); // in its parent (or the stage when it has none)

    UIComponent* parent() const { return parent_; }
    // Visible itself and every parent up to a root, alpha over zero.
    bool onStage() const;
    // Stage coordinates of a local point, and back.
    void LocalToGlobal(float lx, float ly, float& gx, float& gy) const;
    void GlobalToLocal(float gx, float gy, float& lx, float& ly) const;
    // Removes it from its parent (nothing when it has none).
    void RemoveFromParent();

    // Sets a property by its package name ("x", "text", "value", ...); false
    // when this kind has no such property or the value has the wrong type.
    virtual bool SetProperty(std::string_view key, const PropValue& value);
    // Calls the listener of `type` here, then on each parent while the
    // context bubbles and is not stopped. Safe if callbacks dispose objects.
    void DispatchEvent(EventContext& context);
    void DispatchEvent(EventType type);

    // The object under a local point, front to back; null when none.
    virtual UIObject* HitTest(float lx, float ly);
    // Adds its quads to the draw list (children included).
    virtual void Draw(DrawContext& dc, float ox, float oy, float parentAlpha);
    // The object's own response to an event passing it, before its listener
    // (a button toggles, a slider follows the pointer).
    virtual void HandleOwn(EventContext& context) { (void)context; }
    // After the package reader filled it (extensions connect script peers here).
    virtual void OnConstructed() {}
    // Applies this object's gears of controller `c` (called when c changes).
    void ApplyGears(const Controller& c);

    virtual void Dispose();
    bool isDisposed() const { return disposed_; }
    // The package it was made from (empty: made by code).
    std::string packageName;

protected:
    friend class UIComponent;
    UIComponent* parent_ = nullptr;

private:
    bool disposed_ = false;
};

// A handle that reads null once the object is disposed or freed.
template <class T>
class UIRef {
public:
    UIRef() = default;
    UIRef(const std::shared_ptr<T>& p) : p_(p) {}
    UIRef(T* p) {
        if (p) p_ = std::static_pointer_cast<T>(p->shared_from_this());
    }
    T* Get() const {
        auto s = p_.lock();
        return s && !s->isDisposed() ? s.get() : nullptr;
    }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }

private:
    std::weak_ptr<T> p_;
};

class ScrollPane;

// A container of UI objects, made from a package item.
class UIComponent : public UIObject {
public:
    UIComponent();
    ~UIComponent() override;
    // The package item it was made from ("ui://package/item"), empty when made by code.
    std::string resourceURL;

    void AddChild(std::shared_ptr<UIObject> child);
    void AddChildAt(std::shared_ptr<UIObject> child, int index);
    void RemoveChild(UIObject* child);
    void RemoveChildren();
    int numChildren() const { return int(children_.size()); }
    UIObject* GetChildAt(int index) const;
    // The first direct child of that name, or null.
    UIObject* GetChild(std::string_view childName) const;
    // Descends by dotted path ("popup.btn_play").
    UIObject* GetChildByPath(std::string_view path) const;
    int GetChildIndex(const UIObject* child) const;
    const std::vector<std::shared_ptr<UIObject>>& children() const { return children_; }

    void AddController(std::shared_ptr<Controller> c);
    Controller* GetController(std::string_view controllerName) const;
    const std::vector<std::shared_ptr<Controller>>& controllers() const { return controllers_; }

    // Present when the component scrolls (package "overflow": "scroll").
    ScrollPane* scrollPane() const { return scroll_.get(); }
    void EnableScroll();
    // Children clip to the rectangle (scroll panes always do).
    bool clipChildren = false;
    // Takes the pointer over its whole rectangle, not only over its children.
    bool opaque = true;
    // Fill drawn under the children (RRGGBBAA; 0: none).
    uint32_t background = 0;
    // Named transitions of its package item (package "transitions").
    void AddTransition(std::shared_ptr<Transition> t);
    Transition* GetTransition(std::string_view transitionName) const;
    const std::vector<std::shared_ptr<Transition>>& transitions() const { return transitions_; }
    bool SetProperty(std::string_view key, const PropValue& value) override;

    UIObject* HitTest(float lx, float ly) override;
    void Draw(DrawContext& dc, float ox, float oy, float parentAlpha) override;
    void Dispose() override;

protected:
    void DrawChildren(DrawContext& dc, float ox, float oy, float alpha);

private:
    std::vector<std::shared_ptr<UIObject>> children_;
    std::vector<std::shared_ptr<Controller>> controllers_;
    std::vector<std::shared_ptr<Transition>> transitions_;
    std::unique_ptr<ScrollPane> scroll_;
};

// Scroll state of a component: children move by -pos; content size is the
// children's extent.
class ScrollPane {
public:
    explicit ScrollPane(UIComponent* owner) : owner_(owner) {}
    float posX() const { return posX_; }
    float posY() const { return posY_; }
    void SetPos(float x, float y); // clamped to the content
    float contentWidth() const;
    float contentHeight() const;
    // Extra content size (virtual lists report the rows they do not make).
    float contentHeightOverride = -1;
    void ScrollBy(float dy) { SetPos(posX_, posY_ + dy); }
    EventListener onScroll;

private:
    UIComponent* owner_;
    float posX_ = 0, posY_ = 0;
};

// A named set of objects; the package reader makes it a container so names
// below it are found through it.
class UIGroup : public UIComponent {
public:
    UIGroup() { opaque = false; }
};

// A texture drawn over its rectangle, optionally 9-sliced.
class UIImage : public UIObject {
public:
    std::shared_ptr<UITexture> texture;
    uint32_t color = 0xFFFFFFFF; // RRGGBBAA, multiplies the texture
    // Nine-slice borders in texture pixels (left, top, right, bottom); all 0: stretch.
    float slice[4] = {0, 0, 0, 0};
    bool SetProperty(std::string_view key, const PropValue& value) override;
    void Draw(DrawContext& dc, float ox, float oy, float parentAlpha) override;
};

enum class AlignH { Left, Center, Right };
enum class AlignV { Top, Middle, Bottom };

// Text. With `rich` on, <color=#rrggbb>, <size=n>, <b> and <i> style runs.
class UILabel : public UIObject {
public:
    UILabel();
    ~UILabel() override;
    // Copies into the label's own buffer, so text set every frame reuses its memory.
    virtual void SetText(std::string_view value) { text_.assign(value); }
    const std::string& text() const { return text_; }
    float fontSize = 24;
    uint32_t color = 0x000000FF;
    std::string font; // empty: UIConfig::defaultFont
    AlignH align = AlignH::Left;
    AlignV verticalAlign = AlignV::Top;
    bool rich = false;
    bool singleLine = false;
    bool SetProperty(std::string_view key, const PropValue& value) override;
    void Draw(DrawContext& dc, float ox, float oy, float parentAlpha) override;

protected:
    // What is drawn (a password input draws stars); valid until the next call.
    virtual std::string_view DisplayText() const { return text_; }
    // Lays `shown` out in the label's box (aligned `as`, on one line or
    // wrapped) and draws it with the box at a stage point; the layout is kept
    // while nothing it depends on changes.
    void DrawShown(DrawContext& dc, std::string_view shown, float boxX, float boxY, AlignH as, bool oneLine,
                   float alpha);
    std::string text_;

private:
    // The last layout, reused while nothing it depends on changed.
    std::unique_ptr<TextLayout> layout_;
};

class UIRichText : public UILabel {
public:
    UIRichText() { rich = true; }
};

// A single-line text input. `restrict` is a character class such as "0-9"
// or "a-zA-Z0-9_" (a leading ^ negates); typed characters outside it are
// dropped. Password inputs draw one '*' per character. The caret is a byte
// offset into the text, always on a code point boundary; the selection runs
// from its anchor to the caret (none when they meet). Text longer than the
// box scrolls sideways so the caret stays inside it.
class UITextInput : public UILabel {
public:
    UITextInput() { singleLine = true; }
    std::string restrict;
    std::string placeholder;
    bool password = false;
    int maxLength = 0; // characters; 0: no limit
    bool editable = true;
    bool focused() const;
    // Puts the caret at the end, selecting nothing.
    void SetText(std::string_view value) override;
    size_t caret() const { return caret_; }
    // The selection's bytes [start, end); start == end: none.
    size_t selectionStart() const { return std::min(anchor_, caret_); }
    size_t selectionEnd() const { return std::max(anchor_, caret_); }
    std::string selectedText() const { return text_.substr(selectionStart(), selectionEnd() - selectionStart()); }
    void SelectAll() { anchor_ = 0, caret_ = text_.size(); }
    // Typed or pasted text (UTF-8) at the caret, over the selection:
    // control characters (line breaks too) and characters outside
    // `restrict` dropped, cut at maxLength; fires onChanged once when it
    // changed (a selection stays when nothing of the text goes in).
    void InsertText(std::string_view utf8);
    // Removes the selection, else the character before the caret
    // (backspace) or after it (delete); fires onChanged when it changed.
    void DeleteBack();
    void DeleteForward();
    // Moves the caret by `codepoints` (negative: left), clamped to the text;
    // `extend` grows the selection, else a selection collapses to the side
    // moved towards.
    void MoveCaret(int codepoints, bool extend = false);
    void MoveCaretToStart(bool extend = false);
    void MoveCaretToEnd(bool extend = false);
    // Puts the caret at the character boundary nearest local x, as drawn at
    // `scale`, selecting nothing.
    void PlaceCaretAt(float localX, float scale);
    // The selection for the clipboard (empty for a password input);
    // CutSelection removes it too (and fires onChanged) when it gives it.
    std::string CopySelection() const;
    std::string CutSelection();
    bool SetProperty(std::string_view key, const PropValue& value) override;
    void Draw(DrawContext& dc, float ox, float oy, float parentAlpha) override;
    // While focused, the IME's composition (Engine::Input) shows at the
    // caret, underlined, with the caret at the IME's cursor inside it; it
    // becomes text only when committed. The caret in local coordinates, at
    // a scale (measuring scrolls the view to it):
    void CaretRect(float scale, float& cx, float& cy, float& cw, float& ch) const;

protected:
    std::string_view DisplayText() const override;

private:
    struct Line; // where the shown line, its caret, selection and composition sit
    Line Measure(float scale) const;
    // Where the line starts for text `total` wide with the caret `caretIn`
    // into it; the scroll follows the caret when `follow`.
    float Scroll(float total, float caretIn, bool follow) const;
    bool EraseSelection(); // true when there was one
    size_t caret_ = 0, anchor_ = 0;
    mutable float scroll_ = 0; // stage pixels of text scrolled out at the left
    mutable std::string masked_, view_;
};

enum class LoaderState { Empty, Loading, Loaded, Failed };

// Shows the texture at `url()`. Package items ("ui://package/item") come
// from the loaded packages; other addresses are external: LoadExternal
// fetches them and reports back with onExternalLoadSuccess or
// onExternalLoadFailed. Applications replace the loader class with
// UIObjectFactory::SetLoaderExtension.
class Loader : public UIObject {
public:
    ~Loader() override = default;

    const std::string& url() const { return url_; }
    // Frees what is shown and loads the new address (nothing for "").
    void SetUrl(std::string url);
    const std::shared_ptr<UITexture>& texture() const { return texture_; }
    LoaderState state() const { return state_; }
    uint32_t color = 0xFFFFFFFF;
    bool SetProperty(std::string_view key, const PropValue& value) override;
    void Draw(DrawContext& dc, float ox, float oy, float parentAlpha) override;
    void Dispose() override;

protected:
    // Default: no external source is known, so the load fails.
    virtual void LoadExternal() { onExternalLoadFailed(); }
    // Default: gives back the reference taken on success.
    virtual void FreeExternal(const std::shared_ptr<UITexture>& texture) {
        if (texture) texture->ReleaseRef();
    }
    void onExternalLoadSuccess(std::shared_ptr<UITexture> texture);
    void onExternalLoadFailed();

private:
    void ClearContent();

    std::string url_;
    std::shared_ptr<UITexture> texture_;
    bool fromPackage_ = false;
    LoaderState state_ = LoaderState::Empty;
};

enum class ButtonMode { Common, Check, Radio };

// A component with a "button" controller whose pages "up", "down", "over",
// "selectedOver" (those it has) follow the pointer and the selection, and
// optional children "title" (a label) and "icon" (a loader).
class UIButton : public UIComponent {
public:
    ButtonMode mode = ButtonMode::Common;
    std::string title() const;
    void SetTitle(std::string value);
    std::string icon() const;
    void SetIcon(std::string url);
    bool selected() const { return selected_; }
    // Check and radio buttons; fires onChanged when it changed.
    void SetSelected(bool value);
    bool SetProperty(std::string_view key, const PropValue& value) override;
    void OnConstructed() override;

    void SetDown(bool down);
    void HandleOwn(EventContext& context) override;

private:
    void UpdateState();
    bool selected_ = false;
    bool down_ = false;
    std::string title_, icon_;
};

// A value between min and max, drawn as the child "bar" scaled in width
// (or a plain bar when it has none), with an optional "title" label.
class UIProgressBar : public UIComponent {
public:
    double min = 0, max = 100;
    double value() const { return value_; }
    virtual void SetValue(double v);
    bool SetProperty(std::string_view key, const PropValue& value) override;
    void Draw(DrawContext& dc, float ox, float oy, float parentAlpha) override;
    float percent() const;

protected:
    double value_ = 0;
};

// A progress bar the pointer drags: a press or drag at x sets the value
// from the position along the width and fires onChanged.
class UISlider : public UIProgressBar {
public:
    bool wholeNumbers = false;
    bool changeOnClick = true;
    void SetValue(double v) override;
    // Pointer at local x; fires onChanged when it changed.
    void DragTo(float localX);
    void HandleOwn(EventContext& context) override;
    bool SetProperty(std::string_view key, const PropValue& value) override;
};

// A list of items made from a template item, laid out top to bottom. A
// virtual list makes only the rows its scroll window shows, reusing them as
// it scrolls; itemRenderer fills a row for its index.
class UIList : public UIComponent {
public:
    UIList();
    std::string defaultItem; // "ui://package/item" of the rows
    float lineGap = 0;
    std::function<void(int index, UIObject* item)> itemRenderer;
    EventListener onClickItem;
    int numItems() const { return numItems_; }
    // A list of more than kEagerRows rows turns virtual.
    void SetNumItems(int n);
    static constexpr int kEagerRows = 200;
    // Rows made at once at most, whatever the list's height.
    static constexpr int kMaxMadeRows = 500;
    void SetVirtual();
    bool isVirtual() const { return virtual_; }
    int selectedIndex = -1;
    // The row of an index while it is made, or null.
    UIObject* ItemOf(int index) const;
    int IndexOf(const UIObject* item) const;
    // Rebuilds the visible rows (after a scroll, a resize or a new count).
    void Refresh();
    void ScrollToView(int index);
    bool SetProperty(std::string_view key, const PropValue& value) override;
    void Draw(DrawContext& dc, float ox, float oy, float parentAlpha) override;
    float itemHeight() const;

private:
    std::shared_ptr<UIObject> MakeRow();
    void HandleOwn(EventContext& context) override;
    int numItems_ = 0;
    bool virtual_ = false;
    float itemHeight_ = -1;
    std::vector<std::pair<int, std::shared_ptr<UIObject>>> rows_; // index -> made row
    std::vector<std::shared_ptr<UIObject>> pool_;
};

// Chooses one of `items`; a click opens a list of them on the stage, a
// click on a row selects it and fires onChanged.
class UIComboBox : public UIComponent {
public:
    std::vector<std::string> items;
    std::vector<std::string> values;
    int visibleItemCount = 10;
    int selectedIndex() const { return selectedIndex_; }
    // -1 clears; out of range is ignored. Does not fire onChanged.
    void SetSelectedIndex(int index);
    std::string text() const;
    std::string value() const;
    void SetItems(std::vector<std::string> newItems);
    void HandleOwn(EventContext& context) override;
    void ShowDropdown();
    void HideDropdown();
    UIList* dropdown() const { return dropdown_.get(); }
    bool SetProperty(std::string_view key, const PropValue& value) override;
    void OnConstructed() override;
    void Dispose() override;

private:
    void UpdateTitle();
    int selectedIndex_ = -1;
    std::shared_ptr<UIList> dropdown_;
};

} // namespace Engine::UI
