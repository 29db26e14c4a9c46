#pragma once
// Makes UI objects. Applications extend it: one loader class for every
// loader, and per package item a creator of the component class to make.
#include "engine/ui/UIObjects.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Engine::UI {

using LoaderCreator = std::function<std::unique_ptr<Loader>()>;
// Makes the object of a package item; its class should derive from the
// item's kind (a button item's creator makes a UIButton subclass).
using ComponentCreator = std::function<std::unique_ptr<UIObject>()>;

class UIObjectFactory {
public:
    // Every loader made from now on comes from `creator` (empty: the plain Loader).
    static void SetLoaderExtension(LoaderCreator creator);
    static bool HasLoaderExtension();
    static std::unique_ptr<Loader> NewLoader();

    // Components made from the package item `url` come from `creator`;
    // setting a url again replaces its creator, an empty creator removes it.
    // Throws std::invalid_argument for an empty url.
    static void SetPackageItemExtension(const std::string& url, ComponentCreator creator);
    static bool HasPackageItemExtension(std::string_view url);
    // The extension's component for `url`, else a plain one; resourceURL is set.
    // A creator that returns nothing gives a plain component with a logged error.
    static std::unique_ptr<UIComponent> NewComponent(std::string_view url);
    // The extension's object for `url` when it is of the kind `plain` makes
    // (checked with `fits`), else plain(); a creator whose object does not
    // fit is logged and ignored.
    static std::unique_ptr<UIObject> NewObject(std::string_view url,
                                               const std::function<std::unique_ptr<UIObject>()>& plain,
                                               const std::function<bool(UIObject*)>& fits);

    static void Clear();
};

} // namespace Engine::UI
