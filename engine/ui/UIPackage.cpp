#include "engine/ui/UIPackage.h"

#include "engine/base/Debug.h"

namespace Engine::UI {
namespace {

std::vector<std::unique_ptr<UIPackage>>& List() {
    static std::vector<std::unique_ptr<UIPackage>> list;
    return list;
}

} // namespace

UIPackage* UIPackage::AddPackage(std::string name) {
    if (name.empty()) {
        Debug::LogError("UIPackage.AddPackage: the package name is empty");
        return nullptr;
    }
    if (UIPackage* existing = GetByName(name)) return existing;
    return AddPackage(std::make_unique<UIPackage>(std::move(name)));
}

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
        std::unique_ptr<UIPackage> gone = std::move(list[i]);
        list.erase(list.begin() + long(i));
        gone->Dispose(); // after leaving the list, so Dispose may use the registry
        return true;
    }
    Debug::LogError("UIPackage.RemovePackage: no package named '" + std::string(name) + "'");
    return false;
}

void UIPackage::RemoveAllPackagesExcept(std::string_view keep) {
    // By name: a package's Dispose may remove others.
    std::vector<std::string> names;
    for (auto& p : List())
        if (p->name() != keep) names.push_back(p->name());
    for (auto& n : names)
        if (GetByName(n)) RemovePackage(n);
}

void UIPackage::RemoveAllPackages() {
    std::vector<std::string> names;
    for (auto& p : List()) names.push_back(p->name());
    for (auto& n : names)
        if (GetByName(n)) RemovePackage(n);
}

std::vector<UIPackage*> UIPackage::GetPackages() {
    std::vector<UIPackage*> out;
    for (auto& p : List()) out.push_back(p.get());
    return out;
}

} // namespace Engine::UI
