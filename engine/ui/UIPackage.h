#pragma once
// UI packages: named sets of UI items loaded from `.ui.json` assets (in a
// bundle, or built-in files in the packaged data folder). Each item is a tree
// of objects; CreateObject makes a fresh copy. Removing a package disposes
// every object made from it (their handles read null).
//
//   auto* pkg = UIPackage::AddPackage(bundle, "Assets/UI/Main_View.ui.json");
//   auto view = UIPackage::CreateObject("Main_View", "Main");
//
// The format is in the README (story content, UI packages). A malformed
// package is refused with an error naming the package and the path of the
// bad field ("items[0].children[2].width: expected a number").
#include "engine/ui/UIObjects.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {
class AssetBundle;
class Texture2D;
} // namespace Engine

namespace Engine::UI {

class UIPackage {
public:
    explicit UIPackage(std::string name);
    virtual ~UIPackage();
    UIPackage(const UIPackage&) = delete;
    UIPackage& operator=(const UIPackage&) = delete;

    const std::string& name() const { return name_; }
    int designWidth() const { return designW_; }
    int designHeight() const { return designH_; }
    std::vector<std::string> itemNames() const;
    bool HasItem(std::string_view item) const;

    // Adds a package by name; adding a name again returns the package
    // already registered. An empty name is refused (null, logged error).
    static UIPackage* AddPackage(std::string name);
    // Registers a package made elsewhere (a loader's subclass); it replaces a
    // package of the same name.
    static UIPackage* AddPackage(std::unique_ptr<UIPackage> package);
    // Reads a `.ui.json` asset of a bundle; its images come from the same bundle.
    static UIPackage* AddPackage(AssetBundle* bundle, std::string_view assetPath);
    // Reads a built-in `.ui.json` from the packaged data folder (relative
    // path). Its images are files named from the package's own folder
    // ("img/bg.png" beside "ui/Hud.ui.json" is "ui/img/bg.png"), decoded on
    // first use and destroyed with the package.
    static UIPackage* AddPackageFromFile(std::string_view relativePath);
    // Reads package text; `source` names it in errors, `bundle` (may be null)
    // holds its images. Null with a logged error when malformed.
    static UIPackage* AddPackageFromText(std::string_view text, std::string_view source, AssetBundle* bundle);

    static UIPackage* GetByName(std::string_view name);
    // False, with a logged error, when no package has that name.
    static bool RemovePackage(std::string_view name);
    // Removes every package but those named (kept if loaded).
    static void RemoveAllPackagesExcept(std::string_view keep);
    static void RemoveAllPackagesExcept(const std::vector<std::string>& keep);
    static void RemoveAllPackages();
    // In the order they were added.
    static std::vector<UIPackage*> GetPackages();

    // A new object from a package item; null with a logged error when the
    // package or the item is unknown. Package-item extensions make the object
    // when one is registered for "ui://package/item".
    static std::shared_ptr<UIObject> CreateObject(std::string_view package, std::string_view item);
    // From "ui://package/item".
    static std::shared_ptr<UIObject> CreateObjectFromURL(std::string_view url);
    std::shared_ptr<UIObject> CreateObject(std::string_view item);
    // An image item's texture (null: not an image, or its texture is missing).
    std::shared_ptr<UITexture> ItemTexture(std::string_view item);
    // A texture of the package's bundle by asset path (of its folder, for a
    // built-in package); a missing one is null and logged once.
    std::shared_ptr<UITexture> Texture(std::string_view assetPath);

    struct Impl;
    // Internal to the reader: makes `item` for a reference at `path`; on
    // failure null with the bad field in `error`.
    std::shared_ptr<UIObject> CreateObjectAt(std::string_view item, const std::string& path, int depth,
                                             std::string& error);

protected:
    // Runs when the package leaves the registry (disposes its objects).
    virtual void Dispose();

private:
    Texture2D* BuiltinTexture(std::string_view image, std::string& why);
    friend struct Impl;
    std::string name_;
    int designW_ = 0, designH_ = 0;
    std::unique_ptr<Impl> impl_;
};

// Splits "ui://package/item"; false when it is not such an address.
bool SplitItemURL(std::string_view url, std::string& package, std::string& item);

} // namespace Engine::UI
