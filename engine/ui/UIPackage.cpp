/*
 * Turns JSON descriptions of UI items into live object trees and keeps the registry that owns the
 * loaded packages. Text is parsed, its items are indexed by name, and each item is built once in a
 * dry run, so a bad field is reported before the package enters the registry. CreateObject later
 * sends the same JSON through the same Builder, this time with real textures and extension
 * classes, and then runs the construction hooks over the finished tree. Textures are looked up on
 * first use and cached per package until Dispose lets them go. The registry and the creation guard
 * are plain statics without a lock, so calls must come from one thread at a time.
 */
#include "engine/ui/UIPackage.h"

#include "engine/base/Debug.h"
#include "engine/content/AssetBundle.h"
#include "engine/content/AssetKinds.h"
#include "engine/content/Images.h"
#include "engine/content/PackagedFiles.h"
#include "engine/ui/Controller.h"
#include "engine/ui/Transition.h"
#include "engine/ui/UIConfig.h"
#include "engine/ui/UIObjectFactory.h"
#include "engine/ui/Window.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

namespace Engine::UI {

using Json = nlohmann::json;

// ---- reading ----

namespace {

// A bad field: the path into the package and what is wrong there.
struct BadField {
    // path is written the way a person would walk the JSON, such as items[2].name, and is joined
    // to message with ": " when logged.
    std::string path, message;
};

// Node adds one for each child level and for each src reference inside the package, so depth 64
// still builds and 65 fails. Two items that refer to each other by src end here.
constexpr int kMaxDepth = 64;      // nesting and item references
// Counted once per CreateObject call, so child nodes and src references within the package do not
// raise the number.
constexpr int kMaxObjects = 20000; // items made (rows included) by one top-level CreateObject

// Keys that Node, Fill and their helpers read for themselves. Props skips them in both passes, so
// a new key of this sort must be added here too, or it would be offered to SetProperty as an
// ordinary property and fail the item when refused.
const std::set<std::string, std::less<>> kStructural = {"name",        "kind",   "src",      "children",
                                                        "controllers", "gears",  "items",    "values",
                                                        "texture",     "scale9", "overflow", "transitions"};
// Applied after the others: they depend on min/max, items or the row template.
const std::set<std::string, std::less<>> kLate = {"value", "selectedIndex", "numItems", "virtual", "selected"};

using Maker = std::unique_ptr<UIObject> (*)();
// A plain function per type, so that its address can sit in the KindInfo table.
template <class T>
std::unique_ptr<UIObject> Make() {
    return std::make_unique<T>();
}
// The cast also accepts subclasses, so an extension derived from the kind's own class counts as
// fitting.
template <class T>
bool Fits(UIObject* o) {
    return dynamic_cast<T*>(o) != nullptr;
}

// What the reader knows about a kind: how to make its plain object, and a test for whether an
// object made elsewhere can stand in for it.
struct KindInfo {
    // Null for "loader", whose objects are made separately in Node; do not call it for that kind.
    Maker make;
    bool (*fits)(UIObject*);
};

// The table is built on first call. "scrollpane" makes the same class as "component"; the
// scrolling itself is switched on by Fill, which looks at the kind's name.
const std::map<std::string, KindInfo, std::less<>>& Kinds() {
    static const std::map<std::string, KindInfo, std::less<>> kinds = {
        {"component", {&Make<UIComponent>, &Fits<UIComponent>}},
        {"scrollpane", {&Make<UIComponent>, &Fits<UIComponent>}},
        {"group", {&Make<UIGroup>, &Fits<UIGroup>}},
        {"image", {&Make<UIImage>, &Fits<UIImage>}},
        {"loader", {nullptr, &Fits<Loader>}},
        {"label", {&Make<UILabel>, &Fits<UILabel>}},
        {"richtext", {&Make<UIRichText>, &Fits<UIRichText>}},
        {"textinput", {&Make<UITextInput>, &Fits<UITextInput>}},
        {"button", {&Make<UIButton>, &Fits<UIButton>}},
        {"combobox", {&Make<UIComboBox>, &Fits<UIComboBox>}},
        {"progressbar", {&Make<UIProgressBar>, &Fits<UIProgressBar>}},
        {"slider", {&Make<UISlider>, &Fits<UISlider>}},
        {"list", {&Make<UIList>, &Fits<UIList>}},
        {"window", {&Make<Window>, &Fits<Window>}},
    };
    return kinds;
}

// The map is sorted, so the error text lists the kinds alphabetically: "button, combobox,
// component, ...".
std::string KindNames() {
    std::string all;
    for (auto& [k, info] : Kinds()) all += (all.empty() ? "" : ", ") + k;
    return all;
}

// Each branch uses the comma operator to store the value and then return true. Numbers of either
// sort become double. For null, arrays and objects it returns false and leaves out as it was.
bool ToProp(const Json& j, PropValue& out) {
    if (j.is_number()) return out = j.get<double>(), true;
    if (j.is_boolean()) return out = j.get<bool>(), true;
    if (j.is_string()) return out = j.get<std::string>(), true;
    return false;
}

// Words for error messages; null, arrays and objects fall back to the JSON library's own type
// names.
const char* TypeName(const Json& j) {
    return j.is_number() ? "a number" : j.is_boolean() ? "true/false" : j.is_string() ? "text" : j.type_name();
}

} // namespace

bool SplitItemURL(std::string_view url, std::string& package, std::string& item) {
    constexpr std::string_view kScheme = "ui://";
    if (url.substr(0, kScheme.size()) != kScheme) return false;
    url.remove_prefix(kScheme.size());
    size_t slash = url.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 >= url.size()) return false;
    package = std::string(url.substr(0, slash));
    item = std::string(url.substr(slash + 1));
    return true;
}

struct UIPackage::Impl {
    // Set by the UIPackage constructor; the package owns this Impl, so the pointer lives as long
    // as it is needed.
    UIPackage* owner = nullptr;
    Json items = Json::object(); // name -> tree
    // Item names in file order. The JSON object above sorts its keys, so this list is what keeps
    // itemNames() and the items[i] error paths in step with the file.
    std::vector<std::string> order;
    Ref<Object> bundle;
    bool hadBundle = false;
    // A built-in package: its folder in the packaged data folder ("ui/"),
    // where its images are named from, and the textures it decoded (its own).
    bool builtin = false;
    std::string folder;
    // Filled by BuiltinTexture and destroyed in Dispose; textures that come from a bundle are not
    // listed here.
    std::vector<Ref<Object>> decoded;
    // Keyed by asset path. A null value records an image that could not be loaded.
    std::map<std::string, std::shared_ptr<UITexture>, std::less<>> textures;
    // Weak, so the package does not keep objects alive; Dispose uses it to reach those still in
    // use.
    std::vector<std::weak_ptr<UIObject>> made;

    // A controller visible from an object being built: name -> page names.
    using Scope = std::vector<const Controller*>;

    // Carries one build from JSON to objects. Its methods return false or null on the first bad
    // field and callers pass that straight up, so a failed build never yields a half-filled
    // object.
    struct Builder {
        Impl& pkg;
        bool dryRun; // validation: plain objects, no textures, no extensions
        std::string error;

        std::shared_ptr<UIObject> Item(std::string_view item, const std::string& path, int depth);
        std::shared_ptr<UIObject> Node(const Json& node, const std::string& path, Scope& scope, int depth);
        bool Fill(UIObject& o, const Json& node, const std::string& kind, const std::string& path, Scope& scope,
                  int depth);
        bool Controllers(UIComponent& c, const Json& list, const std::string& path);
        bool Gears(UIObject& o, const Json& list, const std::string& path, const Scope& scope);
        bool Transitions(UIComponent& c, const Json& list, const std::string& path);
        bool TransitionItemAt(UIComponent& c, const Json& j, const std::string& at, TransitionItem& item);
        bool Props(UIObject& o, const Json& node, const std::string& kind, const std::string& path, bool late);
        // The first message is kept, so the innermost cause survives if an outer level fails as
        // well. It returns false so that callers can report and leave in one statement.
        bool Fail(const std::string& path, const std::string& message) {
            if (error.empty()) error = path + ": " + message;
            return false;
        }
    };
};

namespace {

// Both a missing kind and one that is not text give "component"; Node tests for the wrong type
// separately so that it can be reported.
std::string KindOf(const Json& node) {
    auto it = node.find("kind");
    return it != node.end() && it->is_string() ? it->get<std::string>() : "component";
}

// Runs after a whole tree has been filled, never during the build. It works depth first: a
// component's children are finished, its controllers are applied, and only then is its own hook
// called.
void Construct(UIObject* o) {
    // Children first: a parent's hook may look at them.
    if (auto* c = dynamic_cast<UIComponent*>(o)) {
        // Held by value, so the loop keeps walking its own list even if a child's hook adds or
        // removes children of this component.
        auto children = c->children();
        for (auto& child : children) Construct(child.get());
        ApplyControllers(c);
    }
    // A hook that throws is logged and the walk goes on, so one faulty extension does not cost the
    // rest of the tree its construction.
    try {
        o->OnConstructed();
    } catch (const std::exception& e) {
        Debug::LogException(e);
    }
}

} // namespace

// Used by the dry run only. The item starts with an empty scope, so its gears cannot reach
// controllers of the place that refers to it, and every item has to be complete in itself.
std::shared_ptr<UIObject> UIPackage::Impl::Builder::Item(std::string_view item, const std::string& path, int depth) {
    auto it = pkg.items.find(std::string(item));
    if (it == pkg.items.end()) return Fail(path, "no item named '" + std::string(item) + "'"), nullptr;
    Scope scope;
    return Node(*it, path, scope, depth);
}

// Makes the object first, from src or from kind, and then lets Fill lay this node's fields over
// it. For src the object has already been filled from the referenced item, so fields given here
// override or add to that.
std::shared_ptr<UIObject> UIPackage::Impl::Builder::Node(const Json& node, const std::string& path, Scope& scope,
                                                         int depth) {
    if (depth > kMaxDepth) return Fail(path, "nested too deeply (or items refer to each other)"), nullptr;
    if (!node.is_object()) return Fail(path, std::string("expected an object, not ") + node.type_name()), nullptr;
    std::shared_ptr<UIObject> made;
    std::string kind = KindOf(node);
    if (auto src = node.find("src"); src != node.end()) {
        // An instance of another item, with this node's fields laid over it.
        if (!src->is_string()) return Fail(path + ".src", "expected text"), nullptr;
        std::string p, item, s = src->get<std::string>();
        if (!SplitItemURL(s, p, item)) p = pkg.owner->name(), item = s;
        if (p == pkg.owner->name()) {
            // The dry run stays within this Builder. A real build goes through CreateObjectAt, so
            // that an extension registered for the referenced item is used; it writes into this
            // Builder's error, which is why a null result needs no message here.
            if (dryRun)
                made = Item(item, path + ".src", depth + 1);
            else
                made = pkg.owner->CreateObjectAt(item, path + ".src", depth + 1, error);
            if (!made) return nullptr;
            // The lookup cannot miss, because the item was just built. From here on the kind is
            // that of the referenced item, so a node with src need not repeat it.
            auto ref = pkg.items.find(item);
            kind = KindOf(*ref);
        } else if (dryRun) {
            made = std::make_shared<UIComponent>(); // other packages may load later
        } else {
            // Goes through the other package's public CreateObject. The depth count starts again
            // at 0 there, so references that circle between packages are stopped by the creation
            // stack in CreateObject instead.
            made = UIPackage::CreateObject(p, item);
            if (!made) return Fail(path + ".src", "cannot make " + s), nullptr;
        }
        // A stated kind is a cross-check and cannot convert the object: "kind": "label" on a
        // reference to a button of this package fails.
        if (node.contains("kind") && KindOf(node) != kind)
            return Fail(path + ".kind", "differs from the kind of " + s), nullptr;
    } else {
        auto k = Kinds().find(kind);
        // KindOf has already turned a kind that is not text into "component", so without this test
        // a value such as 5 would quietly make a component.
        if (node.contains("kind") && !node["kind"].is_string()) return Fail(path + ".kind", "expected text"), nullptr;
        if (k == Kinds().end())
            return Fail(path + ".kind", "unknown kind '" + kind + "' (" + KindNames() + ")"), nullptr;
        // The table holds no maker for loaders. A real build asks UIObjectFactory for one, while
        // the dry run is content with a plain Loader.
        if (kind == "loader")
            made = dryRun ? std::make_shared<Loader>() : std::shared_ptr<Loader>(UIObjectFactory::NewLoader());
        else
            made = std::shared_ptr<UIObject>(k->second.make());
    }
    if (!Fill(*made, node, kind, path, scope, depth)) return nullptr;
    return made;
}

// Applies a node's fields in an order that matters. Controllers come before gears and children,
// which look them up; children come before transitions, which address them by path; the late
// properties come last, once items, ranges and rows are in place. An early false leaves scope
// longer than it was, which does no harm because the whole build is then abandoned.
bool UIPackage::Impl::Builder::Fill(UIObject& o, const Json& node, const std::string& kind, const std::string& path,
                                    Scope& scope, int depth) {
    if (auto n = node.find("name"); n != node.end()) {
        if (!n->is_string()) return Fail(path + ".name", "expected text");
        o.name = n->get<std::string>();
    }
    o.packageName = pkg.owner->name();
    auto* comp = dynamic_cast<UIComponent*>(&o);
    // Remembered so that this object's controllers can be dropped from scope at the end; otherwise
    // its later siblings would see them.
    size_t scopeSize = scope.size();
    if (auto c = node.find("controllers"); c != node.end()) {
        if (!comp) return Fail(path + ".controllers", "only components have controllers");
        if (!Controllers(*comp, *c, path + ".controllers")) return false;
    }
    // Takes all controllers the component has by now, including those an src instance got from its
    // item, so gears in this node can use them too. The pointers are borrowed from the component.
    if (comp)
        for (auto& ctl : comp->controllers()) scope.push_back(ctl.get());
    if (!Props(o, node, kind, path, false)) return false;
    // Scrolling and clipping can be turned on here but not off: a scrollpane with "overflow":
    // "visible" still scrolls, and "visible" does not undo an earlier clipChildren.
    bool scroll = kind == "scrollpane";
    if (auto ov = node.find("overflow"); ov != node.end()) {
        if (!ov->is_string() || (*ov != "scroll" && *ov != "visible" && *ov != "hidden"))
            return Fail(path + ".overflow", "expected \"visible\", \"hidden\" or \"scroll\"");
        if (!comp) return Fail(path + ".overflow", "only components scroll");
        scroll = scroll || *ov == "scroll";
        comp->clipChildren = comp->clipChildren || *ov == "hidden";
    }
    if (scroll && comp) comp->EnableScroll();
    if (auto* img = dynamic_cast<UIImage*>(&o)) {
        if (auto t = node.find("texture"); t != node.end()) {
            if (!t->is_string()) return Fail(path + ".texture", "expected an asset path");
            // The dry run checks only that the field is text, since the package has no bundle or
            // folder yet. In a real build a missing image is logged by Texture and the object is
            // still made.
            if (!dryRun) img->texture = pkg.owner->Texture(t->get<std::string>());
        }
        // Out-of-range borders are pulled in rather than refused: [-4, 10, 2e6, 10] is stored as
        // 0, 10, 1e6, 10.
        if (auto s = node.find("scale9"); s != node.end()) {
            if (!s->is_array() || s->size() != 4) return Fail(path + ".scale9", "expected [left, top, right, bottom]");
            for (int i = 0; i < 4; ++i) {
                if (!(*s)[size_t(i)].is_number())
                    return Fail(path + ".scale9[" + std::to_string(i) + "]", "expected a number");
                img->slice[i] = float(std::clamp((*s)[size_t(i)].get<double>(), 0.0, 1e6));
            }
        }
    }
    // The lists are set before the late properties, because "value" and "selectedIndex" pick from
    // them.
    if (auto* combo = dynamic_cast<UIComboBox*>(&o)) {
        for (const char* key : {"items", "values"}) {
            auto list = node.find(key);
            if (list == node.end()) continue;
            if (!list->is_array()) return Fail(path + "." + key, "expected a list of texts");
            std::vector<std::string> texts;
            for (size_t i = 0; i < list->size(); ++i) {
                if (!(*list)[i].is_string())
                    return Fail(path + "." + key + "[" + std::to_string(i) + "]", "expected text");
                texts.push_back((*list)[i].get<std::string>());
            }
            std::string_view k = key;
            // Both arms of the conditional must have type void, hence the cast around the
            // assignment.
            k == "items" ? combo->SetItems(std::move(texts)) : void(combo->values = std::move(texts));
        }
    }
    if (auto ch = node.find("children"); ch != node.end()) {
        if (!comp) return Fail(path + ".children", "only components have children");
        if (!ch->is_array()) return Fail(path + ".children", "expected a list");
        for (size_t i = 0; i < ch->size(); ++i) {
            // Children share the same scope vector, so they see this object's controllers as well
            // as those of its ancestors.
            auto child = Node((*ch)[i], path + ".children[" + std::to_string(i) + "]", scope, depth + 1);
            if (!child) return false;
            comp->AddChild(std::move(child));
        }
    }
    // Runs before scope is cut back, so a component's gears may follow its own controllers.
    if (auto g = node.find("gears"); g != node.end() && !Gears(o, *g, path + ".gears", scope)) return false;
    if (auto t = node.find("transitions"); t != node.end()) {
        if (!comp) return Fail(path + ".transitions", "only components have transitions");
        if (!Transitions(*comp, *t, path + ".transitions")) return false;
    }
    // Drops the controllers pushed above, restoring what the caller passed in.
    scope.resize(scopeSize);
    return Props(o, node, kind, path, true);
}

// Called twice for each node. Keys come in alphabetical order, not file order, so a property that
// depends on one sorted after it needs a place in kLate.
bool UIPackage::Impl::Builder::Props(UIObject& o, const Json& node, const std::string& kind, const std::string& path,
                                     bool late) {
    for (auto it = node.begin(); it != node.end(); ++it) {
        const std::string& key = it.key();
        // count() is 0 or 1, so comparing it with late picks the pass. "value" counts 1: skipped
        // when late is false, applied when it is true. "alpha" counts 0 and is applied in the
        // first pass only.
        if (kStructural.count(key) || kLate.count(key) != size_t(late)) continue;
        PropValue v;
        if (!ToProp(*it, v))
            return Fail(path + "." + key, std::string("expected a number, text or true/false, not ") + it->type_name());
        // A refused property fails the item, so a misspelt key shows up as an error when the
        // package loads.
        if (!o.SetProperty(key, v))
            return Fail(path + "." + key, "not a property of a " + kind + ", or not " + TypeName(*it) + " there");
    }
    return true;
}

// Adds to the controllers the component already has, so a node with src keeps those of the
// referenced item.
bool UIPackage::Impl::Builder::Controllers(UIComponent& c, const Json& list, const std::string& path) {
    if (!list.is_array()) return Fail(path, "expected a list");
    for (size_t i = 0; i < list.size(); ++i) {
        const Json& j = list[i];
        std::string at = path + "[" + std::to_string(i) + "]";
        if (!j.is_object()) return Fail(at, "expected an object");
        auto ctl = std::make_shared<Controller>();
        if (!j.contains("name") || !j["name"].is_string()) return Fail(at + ".name", "expected text");
        ctl->name = j["name"].get<std::string>();
        // At least one page is required, which is what makes the default index 0 below valid.
        if (!j.contains("pages") || !j["pages"].is_array() || j["pages"].empty())
            return Fail(at + ".pages", "expected a list of page names");
        for (size_t p = 0; p < j["pages"].size(); ++p) {
            if (!j["pages"][p].is_string()) return Fail(at + ".pages[" + std::to_string(p) + "]", "expected text");
            ctl->pageNames.push_back(j["pages"][p].get<std::string>());
        }
        int sel = 0;
        if (auto s = j.find("selectedIndex"); s != j.end()) {
            // Compared as 64-bit before the narrowing below, so 4294967296 is refused instead of
            // wrapping round to 0.
            if (!s->is_number_integer() || s->get<int64_t>() < 0 || s->get<int64_t>() >= int64_t(ctl->pageNames.size()))
                return Fail(at + ".selectedIndex", "expected a page index");
            sel = s->get<int>();
        }
        ctl->SetInitialIndex(sel);
        c.AddController(std::move(ctl));
    }
    return true;
}

// Turns controller and page names into checked page indexes while building, so a wrong name is
// reported with its path in the package.
bool UIPackage::Impl::Builder::Gears(UIObject& o, const Json& list, const std::string& path, const Scope& scope) {
    if (!list.is_array()) return Fail(path, "expected a list");
    for (size_t i = 0; i < list.size(); ++i) {
        const Json& j = list[i];
        std::string at = path + "[" + std::to_string(i) + "]";
        if (!j.is_object() || !j.contains("controller") || !j["controller"].is_string())
            return Fail(at + ".controller", "expected the name of a controller");
        Gear g;
        g.controller = j["controller"].get<std::string>();
        // Scope runs from the outermost component to the innermost, so the loop must not stop at
        // the first match; a later one replaces it.
        const Controller* ctl = nullptr;
        for (auto* c : scope)
            if (c->name == g.controller) ctl = c; // the innermost wins
        if (!ctl) return Fail(at + ".controller", "no controller '" + g.controller + "' above this object");
        // Accepts an index, a page name, or digits as text. A name wins over digits: with pages
        // ["2", "a", "b"], the text "2" means index 0, not 2. Digits matter because JSON object
        // keys are always text, as in "pages": {"1": {...}}. Fewer than six characters keeps the
        // number at 99999 or less, well within what stoi can take.
        auto page = [&](const Json& p, int& index) {
            index = -1;
            if (p.is_number_integer()) index = p.get<int>();
            if (!p.is_string()) return index >= 0 && index < ctl->pageCount();
            std::string s = p.get<std::string>();
            index = ctl->PageIndex(s);
            if (index < 0 && !s.empty() && s.size() < 6 && std::all_of(s.begin(), s.end(), ::isdigit))
                index = std::stoi(s);
            return index >= 0 && index < ctl->pageCount();
        };
        // An empty list gives the same gear as leaving the key out.
        if (auto v = j.find("visible"); v != j.end()) {
            if (!v->is_array()) return Fail(at + ".visible", "expected a list of pages");
            for (size_t k = 0; k < v->size(); ++k) {
                int index = -1;
                if (!page((*v)[k], index)) return Fail(at + ".visible[" + std::to_string(k) + "]", "no such page");
                g.visiblePages.push_back(index);
            }
        }
        if (auto pp = j.find("pages"); pp != j.end()) {
            if (!pp->is_object()) return Fail(at + ".pages", "expected an object of pages");
            // Two keys may mean the same page: with pages ["up", "down"], "1" and "down" both give
            // index 1. Both entries are kept, in key order.
            for (auto it = pp->begin(); it != pp->end(); ++it) {
                int index = -1;
                std::string pat = at + ".pages." + it.key();
                if (!page(Json(it.key()), index)) return Fail(pat, "no such page");
                if (!it->is_object()) return Fail(pat, "expected an object of properties");
                std::vector<std::pair<std::string, PropValue>> props;
                // Only the type of a value is checked here, not whether the object has such a
                // property.
                for (auto p = it->begin(); p != it->end(); ++p) {
                    PropValue v;
                    if (!ToProp(*p, v)) return Fail(pat + "." + p.key(), "expected a number, text or true/false");
                    props.emplace_back(p.key(), v);
                }
                g.pageProps.emplace_back(index, std::move(props));
            }
        }
        o.gears.push_back(std::move(g));
    }
    return true;
}

// ---- the package ----

namespace {

struct ActionInfo {
    const char* name;
    TransitionAction action;
    int channels; // numbers in "from"/"to"; 0: no tween
};
// Searched by name in TransitionItemAt. The error text there spells out the same names, so a new
// row needs that text extended as well.
constexpr ActionInfo kActions[] = {
    {"xy", TransitionAction::XY, 2},
    {"size", TransitionAction::Size, 2},
    {"scale", TransitionAction::Scale, 2},
    {"alpha", TransitionAction::Alpha, 1},
    {"rotation", TransitionAction::Rotation, 1},
    {"visible", TransitionAction::Visible, 0},
    {"controller", TransitionAction::Controller, 0},
};

// A transition value: a number for one channel, [a, b] for two.
bool ReadChannels(const Json& j, int channels, TweenValue& out) {
    // With one channel only x is written; y keeps its default.
    if (channels == 1) {
        if (!j.is_number()) return false;
        out.x = float(j.get<double>());
        // Tested after narrowing to float, so a number such as 1e39, fine as a double but too
        // large for a float, is refused.
        return std::isfinite(out.x);
    }
    if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number()) return false;
    out.x = float(j[0].get<double>()), out.y = float(j[1].get<double>());
    return std::isfinite(out.x) && std::isfinite(out.y);
}

// A missing key counts as success and leaves out at its default; false means that the key is there
// but is not a number from 0 to 1e6.
bool ReadSeconds(const Json& node, const char* key, float& out) {
    auto it = node.find(key);
    if (it == node.end()) return true;
    if (!it->is_number()) return false;
    double v = it->get<double>();
    if (!std::isfinite(v) || v < 0 || v > 1e6) return false;
    out = float(v);
    return true;
}

} // namespace

// Checks targets, controllers and pages against the component itself, so c must already have its
// children and controllers.
bool UIPackage::Impl::Builder::TransitionItemAt(UIComponent& c, const Json& j, const std::string& at,
                                                TransitionItem& item) {
    if (!j.is_object()) return Fail(at, "expected an object");
    if (!ReadSeconds(j, "time", item.time)) return Fail(at + ".time", "expected seconds (0 or more)");
    if (!ReadSeconds(j, "duration", item.duration)) return Fail(at + ".duration", "expected seconds (0 or more)");
    auto type = j.find("type");
    const ActionInfo* info = nullptr;
    if (type != j.end() && type->is_string())
        for (auto& a : kActions)
            if (*type == a.name) info = &a;
    // Covers a type that is missing, is not text, or is not in the table.
    if (!info)
        return Fail(at + ".type", "expected \"xy\", \"size\", \"scale\", \"alpha\", \"rotation\", \"visible\" or "
                                  "\"controller\"");
    item.action = info->action;
    if (auto e = j.find("ease"); e != j.end())
        if (!e->is_string() || !ParseEase(e->get<std::string>(), item.ease))
            return Fail(at + ".ease", "expected an ease such as \"Linear\", \"QuadOut\" or \"BackInOut\"");
    if (auto t = j.find("target"); t != j.end()) {
        if (!t->is_string()) return Fail(at + ".target", "expected a child's path");
        item.target = t->get<std::string>();
        // An empty target stands for the component itself, so it is not looked up.
        if (!item.target.empty() && !c.GetChildByPath(item.target))
            return Fail(at + ".target", "no child '" + item.target + "' in this component");
    }
    // "to" is required and "from" is optional; hasFrom records whether a start value was given,
    // since its default numbers could not show that.
    if (info->channels > 0) {
        const char* shape = info->channels == 1 ? "expected a number" : "expected [a, b]";
        if (auto f = j.find("from"); f != j.end()) {
            if (!ReadChannels(*f, info->channels, item.from)) return Fail(at + ".from", shape);
            item.hasFrom = true;
        }
        auto to = j.find("to");
        if (to == j.end() || !ReadChannels(*to, info->channels, item.to)) return Fail(at + ".to", shape);
    } else if (item.action == TransitionAction::Visible) {
        auto v = j.find("value");
        if (v == j.end() || !v->is_boolean()) return Fail(at + ".value", "expected true or false");
        item.visible = v->get<bool>();
    } else {
        auto ctl = j.find("controller"), page = j.find("page");
        if (ctl == j.end() || !ctl->is_string()) return Fail(at + ".controller", "expected a controller's name");
        if (page == j.end() || !page->is_string()) return Fail(at + ".page", "expected a page's name");
        item.controller = ctl->get<std::string>(), item.page = page->get<std::string>();
        // The lookup was checked above, so a non-empty target is found. The controller is sought
        // on the target first and on the component holding the transition second.
        UIObject* target = item.target.empty() ? &c : c.GetChildByPath(item.target);
        auto* tc = dynamic_cast<UIComponent*>(target);
        Controller* found = tc ? tc->GetController(item.controller) : nullptr;
        if (!found) found = c.GetController(item.controller);
        if (!found) return Fail(at + ".controller", "no controller '" + item.controller + "' on the target");
        // Pages go by name only here; digits as text are not taken as an index, unlike in gears.
        if (found->PageIndex(item.page) < 0) return Fail(at + ".page", "no page '" + item.page + "'");
    }
    return true;
}

// A transition is added once all its items have been read, and an empty "items" list is allowed.
bool UIPackage::Impl::Builder::Transitions(UIComponent& c, const Json& list, const std::string& path) {
    if (!list.is_array()) return Fail(path, "expected a list");
    for (size_t i = 0; i < list.size(); ++i) {
        const Json& j = list[i];
        std::string at = path + "[" + std::to_string(i) + "]";
        if (!j.is_object()) return Fail(at, "expected an object");
        auto t = std::make_shared<Transition>();
        if (!j.contains("name") || !j["name"].is_string()) return Fail(at + ".name", "expected text");
        t->name = j["name"].get<std::string>();
        auto items = j.find("items");
        if (items == j.end() || !items->is_array()) return Fail(at + ".items", "expected a list");
        for (size_t k = 0; k < items->size(); ++k) {
            TransitionItem item;
            if (!TransitionItemAt(c, (*items)[k], at + ".items[" + std::to_string(k) + "]", item)) return false;
            t->items.push_back(std::move(item));
        }
        c.AddTransition(std::move(t));
    }
    return true;
}

UIPackage::UIPackage(std::string name) : name_(std::move(name)), impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
}
// Defined here because unique_ptr needs the complete Impl to delete it. Releasing textures and
// live objects is left to Dispose, which RemovePackage calls first.
UIPackage::~UIPackage() = default;

std::vector<std::string> UIPackage::itemNames() const { return impl_->order; }
bool UIPackage::HasItem(std::string_view item) const { return impl_->items.contains(std::string(item)); }

namespace {

// The registry owns its packages. It holds them by pointer, so a UIPackage* stays valid while the
// list grows or shrinks, until that package itself is removed.
std::vector<std::unique_ptr<UIPackage>>& List() {
    static std::vector<std::unique_ptr<UIPackage>> list;
    return list;
}

// Reads the top of a package; on success `pkg` holds its items.
bool ReadPackage(const Json& doc, UIPackage& pkg, Json& items, std::vector<std::string>& order, BadField& bad, int& dw,
                 int& dh) {
    // The failure returns here set bad and then yield false through the comma operator. The
    // outputs may be partly filled by then; the caller discards the package.
    if (!doc.is_object()) return bad = {"(top)", "expected an object"}, false;
    if (auto r = doc.find("designResolution"); r != doc.end()) {
        // Optional; without it dw and dh stay as they were. The limits 1 to 100000 are tested as
        // 64-bit integers, so the narrowing to int below cannot overflow.
        if (!r->is_array() || r->size() != 2 || !(*r)[0].is_number_integer() || !(*r)[1].is_number_integer() ||
            (*r)[0].get<int64_t>() <= 0 || (*r)[1].get<int64_t>() <= 0 || (*r)[0].get<int64_t>() > 100000 ||
            (*r)[1].get<int64_t>() > 100000)
            return bad = {"designResolution", "expected [width, height] in pixels"}, false;
        dw = (*r)[0].get<int>(), dh = (*r)[1].get<int>();
    }
    auto it = doc.find("items");
    if (it == doc.end() || !it->is_array()) return bad = {"items", "expected a list of items"}, false;
    for (size_t i = 0; i < it->size(); ++i) {
        const Json& item = (*it)[i];
        std::string at = "items[" + std::to_string(i) + "]";
        if (!item.is_object()) return bad = {at, "expected an object"}, false;
        auto n = item.find("name");
        if (n == item.end() || !n->is_string() || n->get<std::string>().empty())
            return bad = {at + ".name", "expected the item's name"}, false;
        // Without this test the assignment below would replace the first item while order listed
        // the name twice.
        if (items.contains(n->get<std::string>())) return bad = {at + ".name", "a second item of that name"}, false;
        items[n->get<std::string>()] = item;
        order.push_back(n->get<std::string>());
    }
    (void)pkg;
    return true;
}

} // namespace

// Registers the package only after everything has been checked. Each failure returns before
// AddPackage, so broken text leaves an already loaded package of the same name in place.
UIPackage* UIPackage::AddPackageFromText(std::string_view text, std::string_view source, AssetBundle* bundle) {
    // The last argument turns exceptions off; bad text gives a discarded value, which is tested
    // below once the label for the message is known.
    Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    std::string label = std::string(source);
    if (doc.is_object() && doc.contains("name") && doc["name"].is_string()) label = doc["name"].get<std::string>();
    auto fail = [&](const std::string& path, const std::string& message) -> UIPackage* {
        Debug::LogError("UIPackage " + label + " (" + std::string(source) + "): " + path + ": " + message);
        return nullptr;
    };
    if (doc.is_discarded()) return fail("(top)", "not valid JSON");
    if (!doc.is_object() || !doc.contains("name") || !doc["name"].is_string() || doc["name"].get<std::string>().empty())
        return fail("name", "expected the package's name");
    auto pkg = std::make_unique<UIPackage>(doc["name"].get<std::string>());
    BadField bad;
    if (!ReadPackage(doc, *pkg, pkg->impl_->items, pkg->impl_->order, bad, pkg->designW_, pkg->designH_))
        return fail(bad.path, bad.message);
    // Build every item once, plainly, so a bad field shows now and not on first use.
    for (size_t i = 0; i < pkg->impl_->order.size(); ++i) {
        // A fresh Builder per item, since Fail keeps the first message it is given.
        Impl::Builder b{*pkg->impl_, true, {}};
        std::string at = "items[" + std::to_string(i) + "]";
        try {
            if (!b.Item(pkg->impl_->order[i], at, 0)) {
                // Fail stored "path: message" as one string; it is cut at the first ": " because
                // fail joins the two parts again.
                size_t colon = b.error.find(": ");
                return fail(b.error.substr(0, colon), b.error.substr(colon + 2));
            }
        } catch (const std::exception& e) { // a field of a type the reader did not expect
            return fail(at, e.what());
        }
    }
    // Set after the dry run, which loads no textures and so does not need it.
    pkg->impl_->bundle = Ref<Object>(bundle);
    pkg->impl_->hadBundle = bundle != nullptr;
    return AddPackage(std::move(pkg));
}

UIPackage* UIPackage::AddPackage(AssetBundle* bundle, std::string_view assetPath) {
    if (!bundle) {
        Debug::LogError("UIPackage.AddPackage: no bundle for " + std::string(assetPath));
        return nullptr;
    }
    // A missing asset and one that is not text both end up null and share one message.
    auto* text = dynamic_cast<TextAsset*>(bundle->LoadAsset(assetPath));
    if (!text) {
        Debug::LogError("UIPackage.AddPackage: the bundle has no " + std::string(assetPath));
        return nullptr;
    }
    return AddPackageFromText(text->text(), assetPath, bundle);
}

UIPackage* UIPackage::AddPackageFromFile(std::string_view relativePath) {
    auto text = PackagedFiles::ReadAllText(relativePath);
    if (!text) {
        Debug::LogError("UIPackage.AddPackageFromFile: cannot read " + std::string(relativePath));
        return nullptr;
    }
    UIPackage* pkg = AddPackageFromText(*text, relativePath, nullptr);
    if (pkg) {
        // "ui/Main.json" gives the folder "ui/" and "Main.json" gives an empty one. Setting this
        // after registration is early enough, since textures are first loaded when objects are
        // made.
        size_t slash = relativePath.find_last_of('/');
        pkg->impl_->builtin = true;
        pkg->impl_->folder = slash == std::string_view::npos ? "" : std::string(relativePath.substr(0, slash + 1));
    }
    return pkg;
}

UIPackage* UIPackage::AddPackage(std::string name) {
    if (name.empty()) {
        Debug::LogError("UIPackage.AddPackage: the package name is empty");
        return nullptr;
    }
    // Returns the package already there, whereas the overload below replaces it.
    if (UIPackage* existing = GetByName(name)) return existing;
    return AddPackage(std::make_unique<UIPackage>(std::move(name)));
}

// Takes ownership and replaces a package of the same name. The old one is removed and disposed
// before the new one is added, so pointers to it are no longer valid and, while it is being
// disposed, the name finds neither.
UIPackage* UIPackage::AddPackage(std::unique_ptr<UIPackage> package) {
    if (!package || package->name().empty()) {
        Debug::LogError("UIPackage.AddPackage: the package is empty or has no name");
        return nullptr;
    }
    if (GetByName(package->name())) RemovePackage(package->name());
    List().push_back(std::move(package));
    return List().back().get();
}

UIPackage* UIPackage::GetByName(std::string_view name) {
    for (auto& p : List())
        if (p->name() == name) return p.get();
    return nullptr;
}

bool UIPackage::RemovePackage(std::string_view name) {
    auto& list = List();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i]->name() != name) continue;
        // Moved into a local first, so the package outlives its list entry and is destroyed only
        // after Dispose has returned.
        std::unique_ptr<UIPackage> gone = std::move(list[i]);
        list.erase(list.begin() + long(i));
        gone->Dispose(); // after leaving the list, so Dispose may use the registry
        return true;
    }
    Debug::LogError("UIPackage.RemovePackage: no package named '" + std::string(name) + "'");
    return false;
}

void UIPackage::RemoveAllPackagesExcept(std::string_view keep) {
    RemoveAllPackagesExcept(std::vector<std::string>{std::string(keep)});
}

void UIPackage::RemoveAllPackagesExcept(const std::vector<std::string>& keep) {
    // By name: a package's Dispose may remove others.
    std::vector<std::string> names;
    for (auto& p : List())
        if (std::find(keep.begin(), keep.end(), p->name()) == keep.end()) names.push_back(p->name());
    // The name is looked up again because an earlier removal may have taken this package along,
    // and RemovePackage logs an error for an unknown name.
    for (auto& n : names)
        if (GetByName(n)) RemovePackage(n);
}

// The type is spelled out because a bare {} would fit both overloads.
void UIPackage::RemoveAllPackages() { RemoveAllPackagesExcept(std::vector<std::string>{}); }

// A snapshot of borrowed pointers; the registry keeps ownership.
std::vector<UIPackage*> UIPackage::GetPackages() {
    std::vector<UIPackage*> out;
    for (auto& p : List()) out.push_back(p.get());
    return out;
}

// Goes from users to resources: live objects first, then the texture references, then the decoded
// images, then perhaps the bundle.
void UIPackage::Dispose() {
    // Emptied before the loop, so anything called from an object's Dispose that touches this list
    // does not disturb the iteration.
    auto made = std::exchange(impl_->made, {});
    for (auto& w : made)
        if (auto o = w.lock()) o->Dispose();
    // Gives back the reference taken in Texture(). Entries for images that failed to load are
    // null.
    for (auto& [path, tex] : impl_->textures)
        if (tex) tex->ReleaseRef();
    impl_->textures.clear();
    for (auto& t : std::exchange(impl_->decoded, {}))
        if (Object* o = t.Get()) DestroyImmediate(o);
    if (UIConfig::unloadBundleOnDispose)
        if (auto* b = dynamic_cast<AssetBundle*>(impl_->bundle.Get())) b->Unload(false);
}

std::shared_ptr<UIObject> UIPackage::CreateObject(std::string_view package, std::string_view item) {
    UIPackage* p = GetByName(package);
    if (!p) {
        Debug::LogError("UIPackage.CreateObject: no package named '" + std::string(package) + "' for item '" +
                        std::string(item) + "'");
        return nullptr;
    }
    return p->CreateObject(item);
}

std::shared_ptr<UIObject> UIPackage::CreateObjectFromURL(std::string_view url) {
    std::string p, item;
    if (!SplitItemURL(url, p, item)) {
        Debug::LogError("UIPackage.CreateObjectFromURL: '" + std::string(url) + "' is not a ui://package/item address");
        return nullptr;
    }
    return CreateObject(p, item);
}

std::shared_ptr<UIObject> UIPackage::CreateObject(std::string_view item) {
    // Making an object can make others (a list's rows). An item that makes
    // itself again, or one top-level make that grows past kMaxObjects, stops
    // here instead of exhausting the stack or the memory.
    struct Making {
        std::vector<std::pair<const UIPackage*, std::string>> stack;
        int made = 0;
    };
    static Making making;
    // The stack holds the CreateObject calls in progress, across all packages. If a list in item
    // "Row" makes "Row" for its rows, the inner call finds its own entry and gets null.
    for (auto& [pkg, name] : making.stack)
        if (pkg == this && name == item) {
            Debug::LogError("UIPackage.CreateObject: " + name_ + ": '" + std::string(item) +
                            "' makes objects that make it again");
            return nullptr;
        }
    // An empty stack marks an outermost call, so the count covers everything made beneath it.
    if (making.stack.empty()) making.made = 0;
    if (++making.made > kMaxObjects) {
        // Only the first call past the limit logs: 20000 pass, 20001 is reported, and later ones
        // return null quietly.
        if (making.made == kMaxObjects + 1)
            Debug::LogError("UIPackage.CreateObject: " + name_ + ": '" + std::string(item) + "' makes more than " +
                            std::to_string(kMaxObjects) + " objects; the rest are left out");
        return nullptr;
    }
    making.stack.emplace_back(this, std::string(item));
    // Pops the entry on each way out, exceptions included; a left-over entry would block this item
    // for good and keep the count from being reset.
    struct Leave {
        Making& m;
        ~Leave() { m.stack.pop_back(); }
    } leave{making};
    std::string error;
    std::shared_ptr<UIObject> made;
    try {
        made = CreateObjectAt(item, "items." + std::string(item), 0, error);
    } catch (const std::exception& e) { // a callee (an extension's constructor, a reader slip) failed
        error = e.what();
    }
    if (!made) {
        Debug::LogError("UIPackage.CreateObject: " + name_ + ": " +
                        (error.empty() ? "no item named '" + std::string(item) + "'" : error));
        return nullptr;
    }
    // The entry is still on the stack here, so a hook that makes the same item again is stopped as
    // well.
    Construct(made.get());
    return made;
}

// Builds and fills an item without running hooks or the repeat check. CreateObject adds both; Node
// calls this directly for src references, whose hooks run when the finished tree is walked.
std::shared_ptr<UIObject> UIPackage::CreateObjectAt(std::string_view item, const std::string& path, int depth,
                                                    std::string& error) {
    auto it = impl_->items.find(std::string(item));
    if (it == impl_->items.end()) {
        error = path + ": no item named '" + std::string(item) + "'";
        return nullptr;
    }
    const Json& node = *it;
    std::string kind = KindOf(node);
    std::string url = "ui://" + name_ + "/" + std::string(item);
    std::shared_ptr<UIObject> made;
    // An item with its own kind goes to the factory under its URL. References and loaders have no
    // maker to pass along, so Node handles them.
    if (!node.contains("src") && kind != "loader") {
        // Package-item extensions make the object; the reader fills it.
        const KindInfo& info = Kinds().at(kind);
        // The table lookup finds the kind because the dry run has refused unknown ones.
        made = std::shared_ptr<UIObject>(UIObjectFactory::NewObject(url, info.make, info.fits));
        Impl::Scope scope;
        Impl::Builder b{*impl_, false, {}};
        if (!b.Fill(*made, node, kind, path, scope, depth)) {
            error = b.error;
            return nullptr;
        }
    } else {
        Impl::Scope scope;
        Impl::Builder b{*impl_, false, {}};
        made = b.Node(node, path, scope, depth);
        if (!made) {
            error = b.error;
            return nullptr;
        }
        // Set after Node, so this item's URL replaces one left by the item it refers to.
        if (auto* c = dynamic_cast<UIComponent*>(made.get())) c->resourceURL = url;
    }
    impl_->made.push_back(made);
    // Sweeps out dead entries on each creation, so the list does not grow with every object ever
    // made.
    std::erase_if(impl_->made, [](auto& w) { return w.expired(); });
    return made;
}

// Returns null without logging for an unknown item, another kind, or an image without its own
// "texture" field, such as one that takes its look from src.
std::shared_ptr<UITexture> UIPackage::ItemTexture(std::string_view item) {
    auto it = impl_->items.find(std::string(item));
    if (it == impl_->items.end() || KindOf(*it) != "image" || !it->contains("texture")) return nullptr;
    return Texture((*it)["texture"].get<std::string>());
}

// On failure it returns null and sets why to the end of a sentence; Texture puts the image name in
// front, hence the leading space.
Texture2D* UIPackage::BuiltinTexture(std::string_view image, std::string& why) {
    // Named from the package's own folder; the packaged data folder refuses
    // paths that would leave it.
    std::string path = impl_->folder + std::string(image);
    auto bytes = PackagedFiles::ReadAllBytes(path);
    if (!bytes) {
        why = " is not in the packaged data folder (" + path + ")";
        return nullptr;
    }
    std::string error;
    Texture2D* t = Images::Decode(path, *bytes, &error);
    if (!t) {
        why = " (" + path + ") " + error;
        return nullptr;
    }
    // Recorded as the package's own, so that Dispose destroys it.
    impl_->decoded.emplace_back(t);
    return t;
}

std::shared_ptr<UITexture> UIPackage::Texture(std::string_view assetPath) {
    // A cached null is returned too, so a missing image is neither searched for nor logged again.
    if (auto it = impl_->textures.find(assetPath); it != impl_->textures.end()) return it->second;
    std::shared_ptr<UITexture> tex;
    auto* bundle = dynamic_cast<AssetBundle*>(impl_->bundle.Get());
    std::string why;
    Texture2D* t = nullptr;
    // A bundle takes precedence over the packaged folder, and an image missing from it is not
    // looked for elsewhere.
    if (bundle) {
        t = bundle->LoadAsset<Texture2D>(assetPath);
        if (!t) why = " is not in the package's bundle";
    } else if (impl_->builtin) {
        t = BuiltinTexture(assetPath, why);
    } else {
        why = ": the package has no bundle";
    }
    if (t) {
        tex = std::make_shared<UITexture>(Ref<Object>(t));
        // Matched by the ReleaseRef in Dispose; the two must stay paired.
        tex->AddRef(); // the package's own reference
    } else {
        Debug::LogError("UIPackage " + name_ + ": image " + std::string(assetPath) + why + "; it shows nothing");
    }
    impl_->textures.emplace(std::string(assetPath), tex); // a missing one is logged once
    return tex;
}

} // namespace Engine::UI
