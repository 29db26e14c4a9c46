/*
 * Reads a manifest in two steps: Load prepares an empty Manifest with its hooks, then the
 * Updater's walk reads the whole file in one call and finishes with success or an error text.
 * Completion copies a built-in manifest's bundle locations into the shared Versions table.
 * Registering the manifest is left to a separate Override call.
 */
#include "assets/ManifestAsset.h"

#include "assets/Updater.h"
#include "assets/Versions.h"
#include "assets/WorkList.h"
#include "framework/core/Logger.h"

namespace VEngine {

using VFramework::Core::Logger;

std::shared_ptr<ManifestAsset> ManifestAsset::Create(const std::string& name, bool builtin) {
    auto m = std::make_shared<ManifestAsset>();
    m->name = name;
    m->builtin = builtin;
    return m;
}

std::shared_ptr<ManifestAsset> ManifestAsset::LoadAsync(const std::string& name, bool builtin) {
    auto m = Versions::CreateManifest(name, builtin);
    if (!m) return nullptr; // a factory (maybe a script's) that gave none
    m->Load();
    return m;
}

void ManifestAsset::OnLoad() {
    Versions::InstallManifestEnvironment();
    asset = std::make_shared<Manifest>();
    asset->onReadAsset = [](const std::string& path) { Versions::OnReadAsset(path); };
    asset->name = name;
    pathOrURL = builtin ? Versions::GetPlayerDataURL(name) : Versions::GetDownloadURL(name);
    status = LoadableStatus::Loading;
}

void ManifestAsset::OnUpdate() {
    // The walk also updates a finished item that was requested again; this check keeps its file
    // from being read twice.
    if (status != LoadableStatus::Loading) return;
    // The name becomes a file name in the package or download folder.
    if (!IsPlainFileName(name)) {
        Finish(Versions::BadFileName(name));
        return;
    }
    // In text mode "a/story" becomes "a/story.json"; in binary mode the bare path is passed, since
    // Manifest::Load adds ".bundle" itself.
    std::string path = (builtin ? Versions::GetPlayerDataPath(name) : Versions::GetDownloadDataPath(name)) +
                       (Versions::BinaryMode ? "" : Manifest::ManifestExtension);
    Logger::Log("ManifestAsset: assetPath:" + path);
    try {
        asset->Load(path, name, builtin);
    } catch (const std::exception& e) {
        // A missing or malformed manifest ends the load with the reader's text.
        Finish(e.what());
        return;
    }
    Versions::StoryName = asset->originalName;
    Finish();
}

void ManifestAsset::OnComplete() {
    // Completion runs after a failed load too, and then nothing may enter the table.
    if (!builtin || !error.empty()) return;
    for (auto& b : *asset->bundles)
        Versions::builtinAssets[b->nameWithAppendHash] = AssetLocation{b->nameWithAppendHash, b->offset};
}

void ManifestAsset::Override() { Versions::Override(asset); }

void ManifestAsset::OnUnused() { Unused.push_back(std::static_pointer_cast<ManifestAsset>(shared_from_this())); }

void ManifestAsset::UpdateManifestAssets() {
    detail::WalkList(Unused, [](const std::shared_ptr<ManifestAsset>& item) {
        if (Updater::IsBusy()) return detail::Walk::Stop;
        // The last reference can go back before the file is read, so such an item stays queued
        // until its load ends.
        if (!item->isDone()) return detail::Walk::Keep;
        item->Unload();
        return detail::Walk::Drop;
    });
}

} // namespace VEngine
