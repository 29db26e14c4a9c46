#pragma once
// UI packages: named sets of UI items (components, images, fonts) loaded from
// content. This registry knows packages by name; their items arrive with the
// package loader.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::UI {

class UIPackage {
public:
    explicit UIPackage(std::string name) : name_(std::move(name)) {}
    virtual ~UIPackage() = default;
    UIPackage(const UIPackage&) = delete;
    UIPackage& operator=(const UIPackage&) = delete;

    const std::string& name() const { return name_; }

    // Adds a package by name; adding a name again returns the package
    // already registered. An empty name is refused (null, logged error).
    static UIPackage* AddPackage(std::string name);
    // Registers a package made elsewhere (a loader's subclass); it replaces a
    // package of the same name.
    static UIPackage* AddPackage(std::unique_ptr<UIPackage> package);
    static UIPackage* GetByName(std::string_view name);
    // False, with a logged error, when no package has that name.
    static bool RemovePackage(std::string_view name);
    // Removes every package but the one named `keep` (kept if loaded).
    static void RemoveAllPackagesExcept(std::string_view keep);
    static void RemoveAllPackages();
    // In the order they were added.
    static std::vector<UIPackage*> GetPackages();

protected:
    // Runs when the package leaves the registry (releases its items).
    virtual void Dispose() {}

private:
    std::string name_;
};

} // namespace Engine::UI
