// The retained UI system for the scripts, under Engine.UI: objects and their
// kinds, events, controllers, windows, the stage root, timers, packages and
// the object factory. Objects travel as shared handles, so a script holding
// one keeps it alive; `obj.isDisposed` tells when its package went away.
// Kind casts (`obj.asCom`, `obj.asButton`, ...) give nil for another kind.
#include "engine/ui/Controller.h"
#include "engine/ui/Stage.h"
#include "engine/ui/Timers.h"
#include "engine/ui/UIObjectFactory.h"
#include "engine/ui/UIPackage.h"
#include "engine/ui/UIRoot.h"
#include "lua/Registration/Registration.h"
#include "lua/UI/LuaUIHelper.h"

namespace VFramework::Lua::Registration {

using namespace Engine::Lua;
using namespace Engine::UI;

namespace {

template <class T>
using Sp = std::shared_ptr<T>;

// Turns a raw pointer into a handle that shares ownership with the handles already out there, so
// the object must itself be owned by a shared_ptr. A null pointer and an object of another kind
// both come back as an empty handle.
template <class T>
Sp<T> Share(UIObject* o) {
    return o ? std::dynamic_pointer_cast<T>(o->shared_from_this()) : nullptr;
}
// Gives the cast the one-argument shape a property getter needs. Reading asButton on a plain
// UILabel runs Share<UIButton>, whose dynamic cast fails and yields an empty handle.
template <class T>
Sp<T> As(UIObject* self) {
    return Share<T>(self);
}

// A listener handle that keeps its object alive while the script holds it.
template <EventListener UIObject::*L>
Sp<EventListener> ListenerOf(UIObject* self) {
    // The aliasing constructor shares the object's reference count but points at its listener
    // member. The listener is part of the object and must not be deleted on its own, so dropping
    // this handle just releases the object.
    return Sp<EventListener>(self->shared_from_this(), &(self->*L));
}

using ScriptCallback = std::function<void(EventContext*)>;
// The engine passes the context by reference while script functions take a pointer, so the lambda
// adapts one to the other. The pointer is borrowed from the dispatch in progress and carries no
// ownership.
int ListenerAdd(EventListener* l, ScriptCallback fn) {
    return l->Add([fn](EventContext& c) { fn(&c); });
}
int ListenerSet(EventListener* l, ScriptCallback fn) {
    return l->Set([fn](EventContext& c) { fn(&c); });
}

void RegisterEvents(LuaEnv& env) {
    Enum<EventType>(env, "Engine.UI.EventType",
                    {{"Click", EventType::Click},
                     {"Changed", EventType::Changed},
                     {"FocusIn", EventType::FocusIn},
                     {"FocusOut", EventType::FocusOut},
                     {"TouchBegin", EventType::TouchBegin},
                     {"TouchMove", EventType::TouchMove},
                     {"TouchEnd", EventType::TouchEnd},
                     {"ClickItem", EventType::ClickItem}});
    // The object pointers in the context are raw, so they pass through Share before reaching a
    // script, which may then keep the object beyond the event. An event with a null item reads as
    // an empty handle under "data".
    Class<EventContext>(env, "Engine.UI.EventContext")
        .ReadOnly("type", &EventContext::type)
        .ReadOnly("x", &EventContext::x)
        .ReadOnly("y", &EventContext::y)
        .ReadOnly("pointerId", &EventContext::pointerId)
        .Property(
            "initiator", +[](EventContext* c) { return Share<UIObject>(c->initiator); })
        .Property(
            "sender", +[](EventContext* c) { return Share<UIObject>(c->sender); })
        .Property(
            "data", +[](EventContext* c) { return Share<UIObject>(c->item); })
        .Method("StopPropagation", &EventContext::StopPropagation);
    Class<EventListener>(env, "Engine.UI.EventListener")
        .RawMethod("Add", &Free<&ListenerAdd>::Call)
        .RawMethod("Set", &Free<&ListenerSet>::Call)
        .Method("Remove", &EventListener::Remove)
        .Method("Clear", &EventListener::Clear)
        .Property("isEmpty", &EventListener::isEmpty);
}

float GetX(UIObject* o) { return o->x; }
// Position is written straight to the field, one axis at a time, unlike width and height, which go
// through SetSize.
void SetX(UIObject* o, float v) { o->x = v; }
float GetY(UIObject* o) { return o->y; }
void SetY(UIObject* o, float v) { o->y = v; }
float GetW(UIObject* o) { return o->width; }
// SetSize takes both dimensions, so the current height is passed back unchanged. Setting width to
// 120 on a 100 by 40 object calls SetSize(120, 40). SetH mirrors this with the current width.
void SetW(UIObject* o, float v) { o->SetSize(v, o->height); }
float GetH(UIObject* o) { return o->height; }
void SetH(UIObject* o, float v) { o->SetSize(o->width, v); }
// An object without a parent gives an empty handle, because Share accepts null.
Sp<UIComponent> ParentOf(UIObject* o) { return Share<UIComponent>(o->parent()); }
void DisposeObject(UIObject* o) {
    // Disposal can make other owners let go of the object. This extra handle keeps the memory
    // valid until Dispose has returned.
    auto keep = o->shared_from_this();
    o->Dispose();
}
// As the pointer would: the object's own response, its listeners, then its parents'.
void DispatchOn(UIObject* o, EventType type) {
    // A listener run by the dispatch may dispose of the object or drop the last other handle to
    // it, so one is held here until DispatchEvent returns.
    auto keep = o->shared_from_this();
    o->DispatchEvent(type);
}

void RegisterObject(LuaEnv& env) {
    // Reading a listener property such as onClick builds a new handle at each access, but they
    // point at the same member. A callback added through one handle can therefore be removed
    // through another. The as... properties likewise hand out new handles to the same object, not
    // copies.
    Class<UIObject>(env, "Engine.UI.UIObject")
        .Field("name", &UIObject::name)
        .Property("x", &GetX, &SetX)
        .Property("y", &GetY, &SetY)
        .Property("width", &GetW, &SetW)
        .Property("height", &GetH, &SetH)
        .Field("pivotX", &UIObject::pivotX)
        .Field("pivotY", &UIObject::pivotY)
        .Field("alpha", &UIObject::alpha)
        .Field("visible", &UIObject::visible)
        .Field("touchable", &UIObject::touchable)
        .Field("grayed", &UIObject::grayed)
        .Property("parent", &ParentOf)
        .Property("onStage", &UIObject::onStage)
        .Property("isDisposed", &UIObject::isDisposed)
        // Objects reach scripts as the kind they were asked for; any of them
        // reads its Lua peer (nil for objects that have none).
        .Property("luaTable", &LuaUIHelper::PeerOf)
        .Method("SetXY", &UIObject::SetXY)
        .Method("SetSize", &UIObject::SetSize)
        .Method("Center", &UIObject::Center)
        .Method("RemoveFromParent", &UIObject::RemoveFromParent)
        .RawMethod("Dispose", &Free<&DisposeObject>::Call)
        .RawMethod("DispatchEvent", &Free<&DispatchOn>::Call)
        .Property("onClick", &ListenerOf<&UIObject::onClick>)
        .Property("onChanged", &ListenerOf<&UIObject::onChanged>)
        .Property("onFocusIn", &ListenerOf<&UIObject::onFocusIn>)
        .Property("onFocusOut", &ListenerOf<&UIObject::onFocusOut>)
        .Property("onTouchBegin", &ListenerOf<&UIObject::onTouchBegin>)
        .Property("onTouchMove", &ListenerOf<&UIObject::onTouchMove>)
        .Property("onTouchEnd", &ListenerOf<&UIObject::onTouchEnd>)
        .Property("asCom", &As<UIComponent>)
        .Property("asGroup", &As<UIGroup>)
        .Property("asButton", &As<UIButton>)
        .Property("asTextField", &As<UILabel>)
        .Property("asRichTextField", &As<UIRichText>)
        .Property("asTextInput", &As<UITextInput>)
        .Property("asImage", &As<UIImage>)
        .Property("asLoader", &As<Loader>)
        .Property("asList", &As<UIList>)
        .Property("asComboBox", &As<UIComboBox>)
        .Property("asProgress", &As<UIProgressBar>)
        .Property("asSlider", &As<UISlider>)
        .Property("asWindow", &As<Window>);
}

// Children come back typed as UIObject whatever their real kind, and the script narrows them with
// the as... properties. If the lookup returns null, so does this.
Sp<UIObject> ChildByName(UIComponent* c, std::string name) { return Share<UIObject>(c->GetChild(name)); }
// The index is passed on unchanged, with no shift from Lua's habit of counting from one.
Sp<UIObject> ChildAt(UIComponent* c, int i) { return Share<UIObject>(c->GetChildAt(i)); }
Sp<UIObject> ChildByPath(UIComponent* c, std::string path) { return Share<UIObject>(c->GetChildByPath(path)); }
// The handle is moved into the component, which so receives a share of the ownership rather than a
// bare pointer.
void AddChild(UIComponent* c, Sp<UIObject> child) { c->AddChild(std::move(child)); }
void AddChildAt(UIComponent* c, Sp<UIObject> child, int i) { c->AddChildAt(std::move(child), i); }
// The engine call takes a raw pointer. The by-value parameter holds its own share, so the child
// outlives the removal even if the component had the last other handle.
void RemoveChild(UIComponent* c, Sp<UIObject> child) { c->RemoveChild(child.get()); }
Sp<Controller> ControllerOf(UIComponent* c, std::string name) {
    Controller* found = c->GetController(name);
    // The controller is handed out on its component's reference count, so a script holding the
    // controller keeps the component alive too. The test avoids a handle that would own the
    // component while pointing at nothing.
    return found ? Sp<Controller>(c->shared_from_this(), found) : nullptr;
}
// Scripts get objects made with make_shared because the helpers above call shared_from_this, which
// needs an owning handle to exist already.
Sp<UIComponent> NewComponent() { return std::make_shared<UIComponent>(); }
// A component without a scroll pane reads as 0, so a script can't tell it from a pane scrolled to
// the top by this value alone.
float ScrollY(UIComponent* c) { return c->scrollPane() ? c->scrollPane()->posY() : 0; }
void SetScrollY(UIComponent* c, float y) {
    // The horizontal position is read back and passed along so that just the vertical one changes:
    // with the pane at x 30, setting scrollY to 200 calls SetPos(30, 200). Without a pane the
    // assignment does nothing.
    if (c->scrollPane()) c->scrollPane()->SetPos(c->scrollPane()->posX(), y);
}

void RegisterComponent(LuaEnv& env) {
    // Base<UIObject>() brings in the object members, so UIObject has to be registered before this
    // runs. The child and controller methods go through free functions because the engine works
    // with raw pointers there and scripts need handles.
    Class<UIComponent>(env, "Engine.UI.UIComponent")
        .Base<UIObject>()
        .Static("New", &NewComponent)
        .ReadOnly("resourceURL", &UIComponent::resourceURL)
        .Property("numChildren", &UIComponent::numChildren)
        .RawMethod("GetChild", &Free<&ChildByName>::Call)
        .RawMethod("GetChildAt", &Free<&ChildAt>::Call)
        .RawMethod("GetChildByPath", &Free<&ChildByPath>::Call)
        .RawMethod("AddChild", &Free<&AddChild>::Call)
        .RawMethod("AddChildAt", &Free<&AddChildAt>::Call)
        .RawMethod("RemoveChild", &Free<&RemoveChild>::Call)
        .Method("RemoveChildren", &UIComponent::RemoveChildren)
        .RawMethod("GetController", &Free<&ControllerOf>::Call)
        .Property("scrollY", &ScrollY, &SetScrollY)
        .Field("opaque", &UIComponent::opaque)
        .Field("background", &UIComponent::background);
    // A group adds no members of its own. Both ancestors are listed, as is done for the other
    // kinds that derive from a component.
    Class<UIGroup>(env, "Engine.UI.UIGroup").Base<UIComponent>().Base<UIObject>();
    // A controller isn't itself reached through shared_from_this; scripts get it from
    // GetController. Its onChanged handle borrows the component's reference count, so a controller
    // with no parent has nothing to share and gives an empty handle.
    Class<Controller>(env, "Engine.UI.Controller")
        .ReadOnly("name", &Controller::name)
        .Property("selectedIndex", &Controller::selectedIndex, &Controller::SetSelectedIndex)
        .Property(
            "selectedPage", &Controller::selectedPage,
            +[](Controller* c, std::string page) { c->SetSelectedPage(page); })
        .Property("previsousIndex", &Controller::previousIndex)
        .Property("pageCount", &Controller::pageCount)
        .Property(
            "onChanged", +[](Controller* c) {
                // Kept alive through its component, which keeps its controllers until freed.
                return c->parent() ? Sp<EventListener>(c->parent()->shared_from_this(), &c->onChanged) : nullptr;
            });
}

// Text crosses the boundary by value, so a string a script has read doesn't change when the label
// is given new text later.
std::string LabelText(UILabel* l) { return l->text(); }
void SetLabelText(UILabel* l, std::string s) { l->SetText(s); }

void RegisterText(LuaEnv& env) {
    Class<UILabel>(env, "Engine.UI.UILabel")
        .Base<UIObject>()
        .Static(
            "New", +[] { return std::make_shared<UILabel>(); })
        .Property("text", &LabelText, &SetLabelText)
        .Field("fontSize", &UILabel::fontSize)
        .Field("color", &UILabel::color)
        .Field("font", &UILabel::font)
        .Field("rich", &UILabel::rich);
    Class<UIRichText>(env, "Engine.UI.UIRichText").Base<UILabel>().Base<UIObject>();
    // Text, fontSize and the other label members come from Base<UILabel>(), which is why UILabel
    // is registered first in this function. The fields added here concern input alone.
    Class<UITextInput>(env, "Engine.UI.UITextInput")
        .Base<UILabel>()
        .Base<UIObject>()
        .Field("restrict", &UITextInput::restrict)
        .Field("placeholder", &UITextInput::placeholder)
        .Field("password", &UITextInput::password)
        .Field("maxLength", &UITextInput::maxLength)
        .Field("editable", &UITextInput::editable)
        .Property("focused", &UITextInput::focused)
        .Method("InsertText", &UITextInput::InsertText);
}

std::string LoaderUrl(Loader* l) { return l->url(); }
void SetLoaderUrl(Loader* l, std::string url) { l->SetUrl(std::move(url)); }

void RegisterWidgets(LuaEnv& env) {
    Class<UIImage>(env, "Engine.UI.UIImage").Base<UIObject>().Field("color", &UIImage::color);
    // "loaded" compares against one state, so a loader in any other state reads as false, and the
    // script can't tell those states apart through it.
    Class<Loader>(env, "Engine.UI.Loader")
        .Base<UIObject>()
        .Property("url", &LoaderUrl, &SetLoaderUrl)
        .Property(
            "loaded", +[](Loader* l) { return l->state() == LoaderState::Loaded; })
        .Field("color", &Loader::color);
    Class<UIButton>(env, "Engine.UI.UIButton")
        .Base<UIComponent>()
        .Base<UIObject>()
        .Property("title", &UIButton::title, &UIButton::SetTitle)
        .Property("icon", &UIButton::icon, &UIButton::SetIcon)
        .Property("selected", &UIButton::selected, &UIButton::SetSelected);
    Class<UIProgressBar>(env, "Engine.UI.UIProgressBar")
        .Base<UIComponent>()
        .Base<UIObject>()
        .Field("min", &UIProgressBar::min)
        .Field("max", &UIProgressBar::max)
        .Property("value", &UIProgressBar::value, &UIProgressBar::SetValue);
    // The whole chain of ancestors is named, so min, max and value come from UIProgressBar, the
    // child methods from UIComponent and the rest from UIObject. UIProgressBar must stay
    // registered above this.
    Class<UISlider>(env, "Engine.UI.UISlider")
        .Base<UIProgressBar>()
        .Base<UIComponent>()
        .Base<UIObject>()
        .Field("wholeNumbers", &UISlider::wholeNumbers)
        .Field("changeOnClick", &UISlider::changeOnClick);
    Class<UIComboBox>(env, "Engine.UI.UIComboBox")
        .Base<UIComponent>()
        .Base<UIObject>()
        .Field("items", &UIComboBox::items)
        .Field("values", &UIComboBox::values)
        .Field("visibleItemCount", &UIComboBox::visibleItemCount)
        .Property("selectedIndex", &UIComboBox::selectedIndex, &UIComboBox::SetSelectedIndex)
        .Property("text", &UIComboBox::text)
        .Property("value", &UIComboBox::value);
}

void SetRenderer(UIList* l, std::function<void(int, Sp<UIObject>)> fn) {
    // Clearing needs its own branch. Wrapped in the lambda below, an empty function would leave
    // the list with a renderer that looks set but throws std::bad_function_call when it runs. The
    // void cast lets the assignment and the return share a statement.
    if (!fn) return void(l->itemRenderer = nullptr);
    // The list supplies the row as a raw pointer, and Share turns it into a handle the script may
    // keep. The index arrives at the script exactly as the list counts it.
    l->itemRenderer = [fn](int i, UIObject* row) { fn(i, Share<UIObject>(row)); };
}

void RegisterList(LuaEnv& env) {
    // The onClickItem handle is built like those from ListenerOf, written out here because the
    // listener is a member of UIList, not of UIObject.
    Class<UIList>(env, "Engine.UI.UIList")
        .Base<UIComponent>()
        .Base<UIObject>()
        .Field("defaultItem", &UIList::defaultItem)
        .Field("selectedIndex", &UIList::selectedIndex)
        .Property("numItems", &UIList::numItems, &UIList::SetNumItems)
        .RawMethod("SetItemRenderer", &Free<&SetRenderer>::Call)
        .Property(
            "onClickItem", +[](UIList* l) { return Sp<EventListener>(l->shared_from_this(), &l->onClickItem); })
        .Method("SetVirtual", &UIList::SetVirtual)
        .Method("ScrollToView", &UIList::ScrollToView)
        .Method("Refresh", &UIList::Refresh);
}

Sp<UIComponent> ContentPane(Window* w) { return w->contentPane(); }
// The pane's handle is moved into the window, giving it a share of the ownership, while
// ContentPane hands out a further share of the same pane.
void SetContentPane(Window* w, Sp<UIComponent> c) { w->SetContentPane(std::move(c)); }

// The root's call takes a raw pointer, so the by-value handle is what guarantees the window stays
// alive until the call returns. The two hide functions below rely on the same thing.
void ShowWindow(UIRoot* r, Sp<Window> w) { r->ShowWindow(w.get()); }
void HideWindow(UIRoot* r, Sp<Window> w) { r->HideWindow(w.get()); }
void HideWindowImmediately(UIRoot* r, Sp<Window> w) { r->HideWindowImmediately(w.get()); }

void RegisterWindows(LuaEnv& env) {
    Class<Window>(env, "Engine.UI.Window")
        .Base<UIComponent>()
        .Base<UIObject>()
        .Static(
            "New", +[] { return std::make_shared<Window>(); })
        .Property("contentPane", &ContentPane, &SetContentPane)
        .Field("modal", &Window::modal)
        .Property("isShowing", &Window::isShowing)
        .Method("Show", &Window::Show)
        .Method("Hide", &Window::Hide)
        .Method("HideImmediately", &Window::HideImmediately);
    // "inst" asks UIRoot::inst() at each read instead of capturing the root at registration, so
    // scripts see the root that is current at that moment. The static cast suffices because the
    // pointer is already known to be a UIRoot.
    Class<UIRoot>(env, "Engine.UI.UIRoot")
        .Base<UIComponent>()
        .Base<UIObject>()
        .StaticProperty(
            "inst", +[] { return std::static_pointer_cast<UIRoot>(UIRoot::inst()->shared_from_this()); })
        .Property("contentScaleFactor", &UIRoot::contentScaleFactor)
        .Method("SetContentScaleFactor", &UIRoot::SetContentScaleFactor)
        .RawMethod("ShowWindow", &Free<&ShowWindow>::Call)
        .RawMethod("HideWindow", &Free<&HideWindow>::Call)
        .RawMethod("HideWindowImmediately", &Free<&HideWindowImmediately>::Call);
    // Everything on Stage is static here, so scripts use it through the class and need no
    // instance.
    Class<Stage>(env, "Engine.UI.Stage")
        .StaticProperty("isTouchOnUI", &Stage::isTouchOnUI)
        .StaticProperty("applicationPaused", &Stage::applicationPaused)
        .Static("ForceTextUpdate", &Stage::ForceTextUpdate);
}

TimerCallback TimerAdd(float interval, int repeat, std::function<void()> fn) {
    // The script function is wrapped once and the same TimerCallback goes both to the timer and
    // back to the script. That value is what Exists and Remove take, so a script that wants to
    // cancel must keep the result rather than its function.
    auto cb = TimerCallback::Make(std::move(fn));
    Timers::Add(interval, repeat, cb);
    return cb;
}
TimerCallback TimerCallLater(std::function<void()> fn) {
    auto cb = TimerCallback::Make(std::move(fn));
    Timers::CallLater(cb);
    return cb;
}

void RegisterServices(LuaEnv& env) {
    // Registered without members, so to scripts it is an opaque token to hold and pass back to
    // Timers.
    Class<TimerCallback>(env, "Engine.UI.TimerCallback");
    Class<Timers>(env, "Engine.UI.Timers")
        .Static("Add", &TimerAdd)
        .Static("CallLater", &TimerCallLater)
        .Static(
            "Exists", +[](TimerCallback c) { return Timers::Exists(c); })
        .Static(
            "Remove", +[](TimerCallback c) { Timers::Remove(c); });
    // Packages are named, not handed out: a removed one cannot be reached.
    Class<UIPackage>(env, "Engine.UI.UIPackage")
        .Static(
            "AddPackage",
            +[](std::string relativePath) {
                UIPackage* p = UIPackage::AddPackageFromFile(relativePath);
                // The name is the one the loaded package reports, not the path passed in, and it
                // is what HasPackage, RemovePackage and CreateObject expect. Failure gives an
                // empty string, which Lua treats as true, so scripts must compare the result
                // instead of testing it directly.
                return p ? p->name() : std::string();
            })
        .Static(
            "AddPackageFromText",
            +[](std::string text, std::string source) {
                UIPackage* p = UIPackage::AddPackageFromText(text, source, nullptr);
                // Follows the same convention as AddPackage: the package's own name on success, an
                // empty string on failure.
                return p ? p->name() : std::string();
            })
        .Static(
            "HasPackage", +[](std::string name) { return UIPackage::GetByName(name) != nullptr; })
        .Static(
            "RemovePackage", +[](std::string name) { return UIPackage::RemovePackage(name); })
        .Static("RemoveAllPackages", &UIPackage::RemoveAllPackages)
        .Static(
            "RemoveAllPackagesExcept", +[](std::vector<std::string> keep) { UIPackage::RemoveAllPackagesExcept(keep); })
        .Static(
            "CreateObject", +[](std::string pkg, std::string item) { return UIPackage::CreateObject(pkg, item); })
        .Static(
            "CreateObjectFromURL", +[](std::string url) { return UIPackage::CreateObjectFromURL(url); });
    // Both entries are queries; nothing registered on this class here lets a script add an
    // extension.
    Class<UIObjectFactory>(env, "Engine.UI.UIObjectFactory")
        .Static(
            "HasPackageItemExtension", +[](std::string url) { return UIObjectFactory::HasPackageItemExtension(url); })
        .Static("HasLoaderExtension", &UIObjectFactory::HasLoaderExtension);
}

} // namespace

// The order matters because a base's members are copied when a derived class is registered.
// UIObject comes first, then UIComponent, then the kinds built on them; with RegisterWidgets ahead
// of RegisterComponent, for example, UIButton would miss GetChild. A new kind belongs after its
// bases.
void RegisterUI(LuaEnv& env) {
    RegisterEvents(env);
    RegisterObject(env);
    RegisterComponent(env);
    RegisterText(env);
    RegisterWidgets(env);
    RegisterList(env);
    RegisterWindows(env);
    RegisterServices(env);
}

} // namespace VFramework::Lua::Registration
