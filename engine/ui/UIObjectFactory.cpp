/*
 * Keeps the application's creators in one shared state and makes UI objects through them, with a
 * plain object as the fallback. NewComponent goes through NewObject, which looks up the url, runs
 * its creator, checks the kind of the result and then stamps the url on components. Registering a
 * creator changes only what is made afterwards.
 */
#include "engine/ui/UIObjectFactory.h"

#include "engine/base/Debug.h"

#include <map>
#include <stdexcept>

namespace Engine::UI {
namespace {

struct FactoryState {
    LoaderCreator loader;
    // std::less<> lets find take a string_view without building a std::string.
    std::map<std::string, ComponentCreator, std::less<>> items;
};

// Built on first use, so a creator can be registered from another file's static initializer.
FactoryState& F() {
    static FactoryState f;
    return f;
}

} // namespace

void UIObjectFactory::SetLoaderExtension(LoaderCreator creator) { F().loader = std::move(creator); }
bool UIObjectFactory::HasLoaderExtension() { return bool(F().loader); }

std::unique_ptr<Loader> UIObjectFactory::NewLoader() {
    // Only a null result falls back here; an exception from the loader creator reaches the caller.
    if (F().loader) {
        if (auto loader = F().loader()) return loader;
        Debug::LogError("UIObjectFactory: the loader extension made no loader; using the plain one");
    }
    return std::make_unique<Loader>();
}

void UIObjectFactory::SetPackageItemExtension(const std::string& url, ComponentCreator creator) {
    if (url.empty()) throw std::invalid_argument("UIObjectFactory.SetPackageItemExtension: the url is empty");
    if (creator)
        F().items[url] = std::move(creator);
    else
        F().items.erase(url);
}

bool UIObjectFactory::HasPackageItemExtension(std::string_view url) { return F().items.find(url) != F().items.end(); }

std::unique_ptr<UIObject> UIObjectFactory::NewObject(std::string_view url,
                                                     const std::function<std::unique_ptr<UIObject>()>& plain,
                                                     const std::function<bool(UIObject*)>& fits) {
    std::unique_ptr<UIObject> made;
    if (auto it = F().items.find(url); it != F().items.end()) {
        try {
            made = it->second();
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
        if (!made) {
            Debug::LogError("UIObjectFactory: the extension of " + std::string(url) + " made no component");
        } else if (!fits(made.get())) {
            Debug::LogError("UIObjectFactory: the extension of " + std::string(url) +
                            " made an object of another kind than the item");
            // Frees the misfit so that the plain fallback below runs.
            made.reset();
        }
    }
    if (!made) made = plain();
    if (auto* c = dynamic_cast<UIComponent*>(made.get())) c->resourceURL = std::string(url);
    return made;
}

std::unique_ptr<UIComponent> UIObjectFactory::NewComponent(std::string_view url) {
    auto made = NewObject(
        url, [] { return std::make_unique<UIComponent>(); },
        [](UIObject* o) { return dynamic_cast<UIComponent*>(o) != nullptr; });
    // The cast holds because the object either passed the check above or came from the plain
    // lambda.
    return std::unique_ptr<UIComponent>(static_cast<UIComponent*>(made.release()));
}

void UIObjectFactory::Clear() { F() = FactoryState{}; }

} // namespace Engine::UI
