// The interactive kinds: loader, button, progress bar, slider, list, combo
// box; controllers and windows.
#include "engine/base/Debug.h"
#include "engine/ui/Controller.h"
#include "engine/ui/DrawContext.h"
#include "engine/ui/UIPackage.h"
#include "engine/ui/UIRoot.h"

#include <algorithm>
#include <cmath>

namespace Engine::UI {

namespace {

// Yields null when the child is of another type, so callers can treat these named parts as
// optional.
template <class T>
T* ChildAs(const UIComponent* c, std::string_view name) {
    return dynamic_cast<T*>(c->GetChild(name));
}

// Leaves out untouched when the value is not a number, so a refused property keeps its old value.
bool Number(const PropValue& v, double& out) {
    if (auto* d = std::get_if<double>(&v)) return out = *d, true;
    return false;
}

// Sent without bubbling, so a container does not take a nested control's change for its own.
void FireChanged(UIObject* o) {
    EventContext c;
    c.type = EventType::Changed;
    c.bubbles = false;
    o->DispatchEvent(c);
}

} // namespace

// ---- Loader ----

void Loader::SetUrl(std::string url) {
    // Setting the same address again does nothing, even after a failed load; to retry, set an
    // empty address first.
    if (url == url_) return;
    // The old content goes while fromPackage_ still tells how to give it back.
    ClearContent();
    url_ = std::move(url);
    if (url_.empty() || isDisposed()) return;
    // Set before LoadExternal, so a load that answers at once has its final state kept.
    state_ = LoaderState::Loading;
    std::string pkg, item;
    if (SplitItemURL(url_, pkg, item)) {
        UIPackage* p = UIPackage::GetByName(pkg);
        auto tex = p ? p->ItemTexture(item) : nullptr;
        if (!tex) {
            Debug::LogWarning("Loader: package item " + url_ + " is not available");
            state_ = LoaderState::Failed;
            return;
        }
        fromPackage_ = true;
        texture_ = tex;
        // Balanced by the ReleaseRef in ClearContent.
        texture_->AddRef();
        state_ = LoaderState::Loaded;
        return;
    }
    LoadExternal();
}

// Passing the texture already held neither frees nor counts it again. A different one replaces the
// old, which goes through FreeExternal first, and null ends in Failed with no texture.
void Loader::onExternalLoadSuccess(std::shared_ptr<UITexture> texture) {
    if (isDisposed()) return;
    if (texture_ && texture_ != texture) FreeExternal(texture_);
    bool fresh = texture_ != texture;
    texture_ = std::move(texture);
    if (texture_ && fresh) texture_->AddRef(); // given back by FreeExternal
    state_ = texture_ ? LoaderState::Loaded : LoaderState::Failed;
}

void Loader::onExternalLoadFailed() {
    if (isDisposed()) return;
    state_ = LoaderState::Failed;
}

// Each source returns its texture by its own route: a package texture by ReleaseRef, an external
// one by FreeExternal. The flag is therefore reset only after that choice.
void Loader::ClearContent() {
    if (texture_) {
        if (fromPackage_)
            texture_->ReleaseRef();
        else
            FreeExternal(texture_);
    }
    texture_.reset();
    fromPackage_ = false;
    state_ = LoaderState::Empty;
}

// Content is given back before the base disposal. Load results arriving later are dropped, because
// both load callbacks test isDisposed().
void Loader::Dispose() {
    ClearContent();
    UIObject::Dispose();
}

// ---- Button ----

std::string UIButton::title() const {
    // The label's text wins over the stored title, as the label may have been changed directly.
    if (auto* l = ChildAs<UILabel>(this, "title")) return l->text();
    return title_;
}

void UIButton::SetTitle(std::string value) {
    if (auto* l = ChildAs<UILabel>(this, "title")) l->SetText(value);
    // Stored even when there is no label yet; OnConstructed passes it on once the children exist.
    title_ = std::move(value);
}

std::string UIButton::icon() const { return icon_; }

void UIButton::SetIcon(std::string url) {
    if (auto* l = ChildAs<Loader>(this, "icon")) l->SetUrl(url);
    icon_ = std::move(url);
}

void UIButton::SetSelected(bool value) {
    // A Common button never becomes selected this way, and an unchanged value sends no event.
    if (mode == ButtonMode::Common || value == selected_) return;
    selected_ = value;
    UpdateState();
    FireChanged(this);
}

void UIButton::SetDown(bool down) {
    down_ = down;
    UpdateState();
}

// Shows the button's state as a page of its "button" controller. Names are tried in order and the
// first existing page wins: selected and pressed tries "selectedOver", then "down", while
// unselected and pressed tries "down", then "up". If none exists, the page stays as it is.
void UIButton::UpdateState() {
    Controller* c = GetController("button");
    if (!c) return;
    auto pick = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (c->PageIndex(n) >= 0) return c->SetSelectedPage(n);
        return false;
    };
    if (selected_)
        pick({down_ ? "selectedOver" : "down", "down"});
    else
        pick({down_ ? "down" : "up", "up"});
}

// Press and release only change the page; the click changes the selection. Check flips it, while
// Radio only turns it on, so clicking a selected radio button changes nothing and sends no event.
void UIButton::HandleOwn(EventContext& e) {
    if (e.type == EventType::TouchBegin)
        SetDown(true);
    else if (e.type == EventType::TouchEnd)
        SetDown(false);
    else if (e.type != EventType::Click)
        return;
    else if (mode == ButtonMode::Check)
        SetSelected(!selected_);
    else if (mode == ButtonMode::Radio)
        SetSelected(true);
}

bool UIButton::SetProperty(std::string_view key, const PropValue& v) {
    if (key == "title" || key == "icon") {
        auto* s = std::get_if<std::string>(&v);
        if (!s) return false;
        key == "title" ? SetTitle(*s) : SetIcon(*s);
        return true;
    }
    if (key == "mode") {
        auto* s = std::get_if<std::string>(&v);
        if (!s) return false;
        // The comma expression assigns the mode and then returns true; an unknown name is refused
        // and the mode stays.
        if (*s == "common") return mode = ButtonMode::Common, true;
        if (*s == "check") return mode = ButtonMode::Check, true;
        if (*s == "radio") return mode = ButtonMode::Radio, true;
        return false;
    }
    if (key == "selected") {
        auto* b = std::get_if<bool>(&v);
        if (!b) return false;
        // Written directly because SetSelected would refuse it while the mode is still Common and
        // would send Changed. This way "mode" and "selected" may come in either order.
        selected_ = *b;
        UpdateState();
        return true;
    }
    return UIComponent::SetProperty(key, v);
}

// Passes on the title and icon that were stored before the child objects existed. Empty ones are
// skipped, so the children keep what they were built with.
void UIButton::OnConstructed() {
    if (!title_.empty()) SetTitle(title_);
    if (!icon_.empty()) SetIcon(icon_);
    UpdateState();
}

// ---- Progress bar and slider ----

float UIProgressBar::percent() const {
    // With min 0, max 50 and value 20 this is 0.4. Equal or reversed bounds give 0, which also
    // avoids dividing by zero.
    return max > min ? float(std::clamp((value_ - min) / (max - min), 0.0, 1.0)) : 0.0f;
}

void UIProgressBar::SetValue(double v) {
    // std::clamp needs its low bound first, so the two are sorted; 80 in 0..50 is stored as 50.
    // NaN and infinity become min.
    value_ = std::isfinite(v) ? std::clamp(v, std::min(min, max), std::max(min, max)) : min;
    if (auto* t = ChildAs<UILabel>(this, "title")) t->SetText(std::to_string(int(std::lround(percent() * 100))) + "%");
}

bool UIProgressBar::SetProperty(std::string_view key, const PropValue& v) {
    // The value is clamped to the bounds in force when it is set, so min and max have to be
    // applied before it.
    if (key == "min") return Number(v, min);
    if (key == "max") return Number(v, max);
    if (key == "value") {
        double d = 0;
        if (!Number(v, d)) return false;
        SetValue(d);
        return true;
    }
    return UIComponent::SetProperty(key, v);
}

void UIProgressBar::Draw(DrawContext& dc, float ox, float oy, float parentAlpha) {
    float a = parentAlpha * alpha;
    if (!visible || a <= 0) return;
    if (background) dc.Fill(ox + x, oy + y, width, height, WithAlpha(background, a));
    UIObject* bar = GetChild("bar");
    // Without a "bar" child a flat fill is drawn instead: 200 wide at 0.25 fills 50.
    if (!bar) {
        dc.Fill(ox + x, oy + y, width * percent(), height, WithAlpha(0x3A8EE6FF, a));
        DrawChildren(dc, ox, oy, a);
        return;
    }
    // The bar shows the filled share of its own width.
    float full = bar->width;
    // Changed for this drawing only. If the full width were not put back, each frame would take a
    // share of a share: 100 at one half would become 50, then 25.
    bar->width = full * percent();
    DrawChildren(dc, ox, oy, a);
    bar->width = full;
}

void UISlider::SetValue(double v) {
    // Rounding comes before the clamp, so 2.6 becomes 3, but a bound that is not whole still
    // holds: with max 2.5 the result is 2.5.
    if (wholeNumbers && std::isfinite(v)) v = std::round(v);
    UIProgressBar::SetValue(v);
}

// Turns a position along the width into a value: 50 of 200 over the range 0..10 gives 2.5, or 3
// with wholeNumbers. Positions beyond the ends give min or max.
void UISlider::DragTo(float localX) {
    double t = width > 0 ? std::clamp(double(localX) / double(width), 0.0, 1.0) : 0.0;
    double before = value_;
    SetValue(min + (max - min) * t);
    // Compared after rounding and clamping, so a drag within one step sends nothing.
    if (value_ != before) FireChanged(this);
}

void UISlider::HandleOwn(EventContext& e) {
    // A move drags the value; a press makes it jump only when changeOnClick is set.
    if (e.sender != this || (e.type != EventType::TouchMove && !(e.type == EventType::TouchBegin && changeOnClick)))
        return;
    float lx = 0, ly = 0;
    GlobalToLocal(e.x, e.y, lx, ly);
    DragTo(lx);
}

bool UISlider::SetProperty(std::string_view key, const PropValue& v) {
    if (key == "wholeNumbers") {
        auto* b = std::get_if<bool>(&v);
        return b ? (wholeNumbers = *b, true) : false;
    }
    return UIProgressBar::SetProperty(key, v);
}

// ---- List ----

UIList::UIList() { opaque = false; }

// Takes a pooled row first, then makes one from defaultItem, then falls back to a plain label 32
// high, so the result is never null. A pooled row still has its old content, so itemRenderer must
// set everything that differs between rows.
std::shared_ptr<UIObject> UIList::MakeRow() {
    if (!pool_.empty()) {
        auto row = std::move(pool_.back());
        pool_.pop_back();
        return row;
    }
    std::shared_ptr<UIObject> row;
    if (!defaultItem.empty()) row = UIPackage::CreateObjectFromURL(defaultItem);
    if (!row) {
        auto label = std::make_shared<UILabel>();
        label->SetSize(width, 32);
        label->verticalAlign = AlignV::Middle;
        row = label;
    }
    return row;
}

// Rows share one height, measured from a first row that then waits in the pool for use. A negative
// itemHeight_ means not yet measured, and the result is at least 1 so that it can be divided by.
float UIList::itemHeight() const {
    if (itemHeight_ < 0) {
        auto* self = const_cast<UIList*>(this);
        auto row = self->MakeRow();
        self->itemHeight_ = std::max(1.0f, row->height);
        self->pool_.push_back(std::move(row));
    }
    return itemHeight_;
}

void UIList::SetNumItems(int n) {
    numItems_ = std::max(0, n);
    // Runs even when the count is unchanged, so setting the same number again is a way to show
    // changed data.
    Refresh();
}

void UIList::SetVirtual() {
    // Set before Refresh, which would otherwise call back here for a long list without end. The
    // scroll pane must exist by then too, since a virtual refresh reads it.
    virtual_ = true;
    EnableScroll();
    scrollPane()->onScroll.Set([this](EventContext&) { Refresh(); });
    Refresh();
}

UIObject* UIList::ItemOf(int index) const {
    for (auto& [i, row] : rows_)
        if (i == index) return row.get();
    return nullptr;
}

int UIList::IndexOf(const UIObject* item) const {
    for (auto& [i, row] : rows_)
        if (row.get() == item) return i;
    return -1;
}

// Makes the rows match the index range to show: a plain list covers all items, a virtual one only
// those in view. With step 20, height 100, scroll position 50 and 100 items, first is 2 and last
// is ceil(150 / 20) - 1 = 7.
void UIList::Refresh() {
    float step = std::max(1.0f, itemHeight() + lineGap);
    int first = 0, last = numItems_ - 1;
    if (virtual_) {
        // Rows that are not made cannot add to the content height, so it is computed. The gap
        // after the last row is left out: 10 rows of step 24 with gap 4 give 236.
        scrollPane()->contentHeightOverride = std::max(0.0f, numItems_ * step - lineGap);
        float top = scrollPane()->posY();
        first = std::clamp(ClampToInt(double(top) / step), 0, std::max(0, numItems_ - 1));
        last = std::min(numItems_ - 1, ClampToInt(std::ceil((double(top) + height) / step)) - 1);
    }
    if (!virtual_ && numItems_ > kEagerRows) return SetVirtual(); // refreshes again
    // Bounds the number of rows however tall the list is: from first 5, a cap of 3 would end at 7.
    last = std::min(last, first + kMaxMadeRows - 1);
    // Rows leaving the window go back to the pool.
    std::vector<std::pair<int, std::shared_ptr<UIObject>>> kept;
    // Rows still in range keep their index and object, so only those leaving are recycled.
    for (auto& [i, row] : rows_) {
        if (i >= first && i <= last)
            kept.emplace_back(i, row);
        else
            RemoveChild(row.get()), pool_.push_back(row);
    }
    rows_ = std::move(kept);
    // With no items last is -1, so nothing runs.
    for (int i = first; i <= last; ++i) {
        UIObject* row = ItemOf(i);
        if (!row) {
            auto made = MakeRow();
            row = made.get();
            AddChild(made);
            rows_.emplace_back(i, made);
        }
        row->SetXY(0, i * step);
        if (itemRenderer) {
            // Kept rows are rendered again as well, so changed data shows. A standard exception
            // from one row is logged and the rest still get their turn.
            try {
                itemRenderer(i, row);
            } catch (const std::exception& e) {
                Debug::LogException(e);
            }
        }
    }
}

// Scrolls by the least amount: a row above the view goes to its top edge, one below to its bottom
// edge, and a visible one causes no move. With row height 20, no gap, height 100 and position 0,
// row 7 gives 140 + 20 - 100 = 60.
void UIList::ScrollToView(int index) {
    if (!scrollPane() || index < 0 || index >= numItems_) return;
    float step = std::max(1.0f, itemHeight() + lineGap), top = index * step;
    float pos = scrollPane()->posY();
    if (top < pos)
        scrollPane()->SetPos(0, top);
    else if (top + itemHeight() > pos + height)
        scrollPane()->SetPos(0, top + itemHeight() - height);
}

void UIList::HandleOwn(EventContext& e) {
    if (e.type != EventType::Click || e.sender != this) return;
    // Climbs from the clicked object to the list's direct child, so a click on a part inside a row
    // counts for the row. A direct child that is not a row is ignored.
    for (UIObject* o = e.initiator; o && o != this; o = o->parent()) {
        if (o->parent() != this) continue;
        int index = IndexOf(o);
        if (index < 0) return;
        // Set before the listeners run, so they can read it.
        selectedIndex = index;
        EventContext item;
        item.type = EventType::ClickItem;
        item.initiator = item.sender = this;
        item.item = o;
        item.x = e.x, item.y = e.y;
        onClickItem.Call(item);
        return;
    }
}

bool UIList::SetProperty(std::string_view key, const PropValue& v) {
    if (key == "defaultItem") {
        auto* s = std::get_if<std::string>(&v);
        return s ? (defaultItem = *s, itemHeight_ = -1, true) : false;
    }
    if (key == "lineGap") {
        double d = 0;
        return Number(v, d) ? (lineGap = float(d), true) : false;
    }
    if (key == "numItems") {
        double d = 0;
        return Number(v, d) ? (SetNumItems(ClampToInt(d)), true) : false;
    }
    if (key == "virtual") {
        auto* b = std::get_if<bool>(&v);
        if (!b) return false;
        if (*b) SetVirtual();
        return true;
    }
    return UIComponent::SetProperty(key, v);
}

void UIList::Draw(DrawContext& dc, float ox, float oy, float parentAlpha) {
    UIComponent::Draw(dc, ox, oy, parentAlpha);
}

// ---- Combo box ----

void UIComboBox::SetSelectedIndex(int index) {
    // -1 clears the selection; other indices out of range are ignored. No Changed event is sent
    // here: the dropdown's click listener sends it for the user's choice.
    if (index < -1 || index >= int(items.size())) return;
    selectedIndex_ = index;
    UpdateTitle();
}

std::string UIComboBox::text() const {
    return selectedIndex_ >= 0 && selectedIndex_ < int(items.size()) ? items[size_t(selectedIndex_)] : "";
}

std::string UIComboBox::value() const {
    // Checked against values on its own, because that list may be shorter than items.
    return selectedIndex_ >= 0 && selectedIndex_ < int(values.size()) ? values[size_t(selectedIndex_)] : "";
}

void UIComboBox::SetItems(std::vector<std::string> newItems) {
    items = std::move(newItems);
    // An index still in range is kept. Otherwise the first item is taken, or -1 when there is
    // none: index 5 with three new items becomes 0.
    if (selectedIndex_ >= int(items.size())) selectedIndex_ = items.empty() ? -1 : 0;
    if (selectedIndex_ < 0 && !items.empty()) selectedIndex_ = 0;
    UpdateTitle();
}

void UIComboBox::UpdateTitle() {
    if (auto* t = ChildAs<UILabel>(this, "title")) t->SetText(text());
}

void UIComboBox::HandleOwn(EventContext& e) {
    if (e.type != EventType::Click || e.sender != this) return;
    if (dropdown_ && dropdown_->parent())
        HideDropdown();
    else
        ShowDropdown();
}

void UIComboBox::ShowDropdown() {
    if (items.empty()) return;
    if (!dropdown_) {
        dropdown_ = std::make_shared<UIList>();
        dropdown_->name = name + ".dropdown";
        dropdown_->background = 0xFFFFFFFF;
        dropdown_->opaque = true;
        // The combo box owns the list and the list owns this listener, so a strong reference would
        // form a cycle that keeps both alive.
        std::weak_ptr<UIObject> weak = weak_from_this();
        dropdown_->onClickItem.Add([weak](EventContext& e) {
            auto self = std::static_pointer_cast<UIComboBox>(weak.lock());
            if (!self || self->isDisposed()) return;
            int index = self->dropdown_->IndexOf(e.item);
            self->HideDropdown();
            // Choosing the current entry again only closes the list.
            if (index < 0 || index == self->selectedIndex_) return;
            self->SetSelectedIndex(index);
            FireChanged(self.get());
        });
    }
    auto* list = dropdown_.get();
    // The width comes first because measuring a row below may create a label of that width; the
    // real height follows once the row height is known.
    list->SetSize(width, 1);
    // Assigned before SetVirtual and SetNumItems, since both render rows at once.
    list->itemRenderer = [this](int i, UIObject* row) {
        if (auto* l = dynamic_cast<UILabel*>(row)) l->SetText(i < int(items.size()) ? items[size_t(i)] : "");
    };
    // A count of 10 with 4 items shows 4, and zero or less shows 1. The early return on empty
    // items keeps the upper bound at 1 or more.
    int shown = std::clamp(visibleItemCount, 1, int(items.size()));
    list->SetSize(width, shown * list->itemHeight());
    if (!list->isVirtual()) list->SetVirtual();
    list->SetNumItems(int(items.size()));
    float gx = 0, gy = 0;
    // The list hangs under the stage root, not the combo box, so its place below the box is
    // converted to stage coordinates.
    LocalToGlobal(0, height, gx, gy);
    list->SetXY(gx, gy);
    UIRoot::inst()->ShowPopup(dropdown_, this);
}

void UIComboBox::HideDropdown() {
    // Closes the popup only when it is this box's own, leaving another control's open.
    if (dropdown_ && UIRoot::inst()->popup() == dropdown_.get()) UIRoot::inst()->HidePopup();
}

bool UIComboBox::SetProperty(std::string_view key, const PropValue& v) {
    if (key == "selectedIndex") {
        double d = 0;
        return Number(v, d) ? (SetSelectedIndex(ClampToInt(d)), true) : false;
    }
    if (key == "visibleItemCount") {
        double d = 0;
        return Number(v, d) ? (visibleItemCount = ClampToInt(d), true) : false;
    }
    return UIComponent::SetProperty(key, v);
}

void UIComboBox::OnConstructed() { UpdateTitle(); }

// The dropdown is not a child of the combo box, so it has to be closed and disposed here, before
// the base disposal.
void UIComboBox::Dispose() {
    HideDropdown();
    if (dropdown_) dropdown_->Dispose();
    dropdown_.reset();
    UIComponent::Dispose();
}

// ---- Controller ----

int Controller::PageIndex(std::string_view page) const {
    // With duplicate names the first page wins.
    for (size_t i = 0; i < pageNames.size(); ++i)
        if (pageNames[i] == page) return int(i);
    return -1;
}

std::string Controller::selectedPage() const {
    return selected_ >= 0 && selected_ < pageCount() ? pageNames[size_t(selected_)] : "";
}

bool Controller::SetSelectedPage(std::string_view page) {
    int i = PageIndex(page);
    // An unknown name is reported only by the result, without a log. True also covers a page that
    // was already selected.
    if (i < 0) return false;
    SetSelectedIndex(i);
    return true;
}

namespace {

// Walks down depth first. A component with its own controller of the same name still has its gears
// applied, but the walk does not go below it.
void ApplyTree(UIComponent* c, const Controller& ctl) {
    auto children = c->children(); // gears may not change the tree, but be safe
    for (auto& child : children) {
        child->ApplyGears(ctl);
        auto* sub = dynamic_cast<UIComponent*>(child.get());
        // A nested component's own controller of that name governs below it.
        if (sub && !sub->GetController(ctl.name)) ApplyTree(sub, ctl);
    }
}

} // namespace

void Controller::SetSelectedIndex(int index) {
    if (index < 0 || index >= pageCount()) {
        Debug::LogError("Controller " + name + ": page index " + std::to_string(index) + " is out of range (" +
                        std::to_string(pageCount()) + " pages)");
        return;
    }
    // Also ends the loop when a listener sets the same page again.
    if (index == selected_) return;
    previous_ = selected_;
    // Both indices are updated before the gears and listeners run, so they see the new page; gears
    // come first, so listeners find the tree already adjusted.
    selected_ = index;
    if (owner_) ApplyTree(owner_, *this);
    EventContext c;
    c.type = EventType::Changed;
    c.initiator = c.sender = owner_;
    onChanged.Call(c);
}

// Brings the tree in line with the pages currently selected, without sending Changed.
void ApplyControllers(UIComponent* root) {
    for (auto& c : root->controllers()) ApplyTree(root, *c);
}

// ---- Window ----

void Window::SetContentPane(std::shared_ptr<UIComponent> pane) {
    // The old pane is only detached, not disposed, so another owner can go on using it. A null
    // pane leaves the window empty at its present size.
    if (content_) content_->RemoveFromParent();
    content_ = std::move(pane);
    if (!content_) return;
    SetSize(content_->width, content_->height);
    content_->SetXY(0, 0);
    AddChild(content_);
}

bool Window::isShowing() const { return parent() == UIRoot::inst(); }

namespace {
// Stops exceptions from a window hook here, so the rest of the show or hide step still runs.
template <class F>
void Hook(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        Debug::LogException(e);
    } catch (...) {
        Debug::LogException("unknown exception in a window hook");
    }
}
} // namespace

// On a window already showing, this only brings it forward. OnInit runs once, on the first Show,
// when the window is on the stage; inited_ is set first, so a Show from inside OnInit does not run
// it again. isShowing() is tested again afterwards because OnInit may have hidden the window.
void Window::Show() {
    if (isDisposed()) return;
    bool wasShowing = isShowing();
    UIRoot::inst()->ShowWindow(this);
    if (!inited_) {
        inited_ = true;
        Hook([&] { OnInit(); });
    }
    if (!wasShowing && isShowing()) Hook([&] { DoShowAnimation(); });
}

void Window::Hide() {
    if (!isShowing()) return;
    // Removal is left to this hook, so an override that animates has to end in HideImmediately for
    // the window to leave the stage.
    Hook([&] { DoHideAnimation(); });
}

void Window::HideImmediately() {
    if (!isShowing()) return;
    UIRoot::inst()->HideWindowImmediately(this);
    // Runs after the removal, so isShowing() is normally false inside OnHide.
    Hook([&] { OnHide(); });
}

void Window::Dispose() {
    // Takes the window off the root directly, so neither DoHideAnimation nor OnHide runs on
    // disposal.
    if (isShowing()) UIRoot::inst()->HideWindowImmediately(this);
    content_.reset();
    UIComponent::Dispose();
}

} // namespace Engine::UI
