// The three version operations: initialise, update, clear.
#include "assets/ClearHistory.h"
#include "assets/InitializeVersions.h"
#include "assets/PlayerSettings.h"
#include "assets/UpdateVersions.h"
#include "assets/Updater.h"
#include "assets/Utility.h"
#include "assets/Versions.h"
#include "engine/content/PackagedFiles.h"
#include "engine/core/Resources.h"
#include "framework/core/Logger.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>

namespace VEngine {

using VFramework::Core::Logger;
namespace fs = std::filesystem;

namespace {

// Gives the packaged settings, or the defaults as a whole when the resource is absent, unreadable
// or has a key of the wrong type. The JSON goes into a second object because ReadJson leaves the
// fields before a bad key filled. The defaults list no manifests, so InitializeVersions cannot get
// past its search of that list with them.
PlayerSettings ReadPlayerSettings() {
    PlayerSettings settings;
    if (!Engine::Resources::Exists(PlayerSettings::ResourceName)) return settings;
    nlohmann::json j;
    if (!Engine::Resources::LoadJson(PlayerSettings::ResourceName, j)) return settings;
    PlayerSettings filled;
    std::string error;
    if (!filled.ReadJson(j, &error)) {
        Logger::LogError("PlayerSettings: " + error);
        return settings;
    }
    return filled;
}

const char* ManifestExtensionFor(bool binary) {
    return binary ? Manifest::BuildInBinayExtension : Manifest::ManifestExtension;
}

// The manifest factory may be a script's: one that throws or gives nothing
// ends the operation with an error instead of leaving it waiting for ever.
std::shared_ptr<ManifestAsset> StartManifestLoad(Operation& op, const std::string& name, bool builtin) {
    try {
        auto m = ManifestAsset::LoadAsync(name, builtin);
        if (!m) op.Finish("The manifest factory gave no loadable for " + name);
        return m;
    } catch (const std::exception& e) {
        op.Finish(e.what());
    } catch (...) {
        op.Finish("The manifest factory failed for " + name);
    }
    return nullptr;
}

} // namespace

void InitializeVersions::Start() {
    Operation::Start();
    PlayerSettings settings = ReadPlayerSettings();
    const std::string& story = Versions::StoryName;
    if (!IsPlainFileName(story)) {
        Finish(Versions::BadFileName(story));
        return;
    }
    std::string expected = Versions::GetPlayerDataPath(story) + ManifestExtensionFor(Versions::BinaryMode);
    const std::string packaged = std::string(Utility::buildPath) + "/" + story;
    const bool hasContainer = Engine::PackagedFiles::Exists(packaged + Manifest::BuildInBinayExtension);
    const bool hasText = Engine::PackagedFiles::Exists(packaged + Manifest::ManifestExtension);
    Logger::Log("InitializeVersions: " + packaged + Manifest::BuildInBinayExtension +
                " exists:" + (hasContainer ? "True" : "False"));
    // Binary mode needs the container and text mode the text manifest; simulation mode passes with
    // neither. With BinaryMode on and just the text file packaged, the operation ends here unless
    // SimulationMode is set.
    if (!((Versions::BinaryMode && hasContainer) || Versions::SimulationMode || (!Versions::BinaryMode && hasText))) {
        Finish(expected + " is not found");
        return;
    }
    for (auto& name : settings.manifests) {
        if (name != story) continue;
        manifestAsset = StartManifestLoad(*this, name, true);
        return;
    }
    // Nothing would ever finish the operation otherwise.
    Finish("No built-in manifest named " + story + " in the packaged PlayerSettings");
}

void InitializeVersions::Update() {
    if (status != OperationStatus::Processing || !manifestAsset || !manifestAsset->isDone()) return;
    if (!manifestAsset->error.empty()) {
        Finish(manifestAsset->error);
        return;
    }
    Versions::scriptType = ScriptType(manifestAsset->asset->scriptType);
    manifestAsset->Override();
    // Gives back the reference from LoadAsync, after Override has used the manifest.
    // UpdateVersions keeps its reference until Dispose, so its caller can decide when to register.
    manifestAsset->Release();
    Finish();
}

std::string UpdateVersions::version() const {
    return std::to_string(manifestAsset && manifestAsset->asset ? manifestAsset->asset->version : 0);
}

void UpdateVersions::Start() {
    Operation::Start();
    // Offline there is nothing to read: the operation ends without an error and starts no load.
    // While manifestAsset is null, version() gives 0 and Dispose does nothing.
    if (Versions::OfflineMode) {
        Finish();
        return;
    }
    if (!IsPlainFileName(Versions::CurStory)) {
        Finish(Versions::BadFileName(Versions::CurStory));
        return;
    }
    std::string expected =
        Versions::GetDownloadDataPath(Versions::CurStory) + ManifestExtensionFor(Versions::BinaryMode);
    std::error_code ec;
    if (!fs::exists(expected, ec)) {
        Finish(expected + " is not found");
        return;
    }
    manifestAsset = StartManifestLoad(*this, Versions::CurStory, false);
}

void UpdateVersions::Update() {
    if (status != OperationStatus::Processing || !manifestAsset || !manifestAsset->isDone()) return;
    // An empty error means success. The manifest is not registered here; the caller does that with
    // Override and afterwards calls Dispose.
    Finish(manifestAsset->error);
}

void UpdateVersions::Override() {
    if (Versions::OfflineMode || !manifestAsset || !manifestAsset->error.empty()) return;
    Versions::scriptType = ScriptType(manifestAsset->asset->scriptType);
    manifestAsset->Override();
}

void UpdateVersions::Dispose() {
    // Call Dispose once for a finished operation: manifestAsset stays set, so a further call would
    // release again while the loadable is not yet unloaded.
    if (manifestAsset && manifestAsset->status != LoadableStatus::Unloaded) manifestAsset->Release();
}

// Fixes the list of files to delete: the regular files in the download folder whose names no
// registered manifest claims as its version file, its own name or a bundle. Register manifests
// before starting, because Update works from this list and does not look at them again.
void ClearHistory::Start() {
    Operation::Start();
    files.clear();
    std::error_code ec;
    // Only regular files directly in the folder: no sub-folders, no links.
    for (fs::directory_iterator it(Versions::DownloadDataPath, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (it->symlink_status(sec).type() == fs::file_type::regular) files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    std::set<std::string> keep;
    for (auto& m : Versions::Manifests) {
        keep.insert(Manifest::GetVersionFile(m->name));
        keep.insert(m->name);
        for (auto& b : *m->bundles)
            if (!b->nameWithAppendHash.empty()) keep.insert(b->nameWithAppendHash);
    }
    std::erase_if(files, [&](const std::string& f) { return keep.count(FileNameOf(f)) > 0; });
    count = int(files.size());
}

void ClearHistory::Update() {
    if (status != OperationStatus::Processing) return;
    while (!files.empty()) {
        // With four files this reads 0, 0.25, 0.5 and 0.75 in turn; count cannot be zero inside
        // the loop.
        progress = float(count - int(files.size())) / float(count);
        std::error_code ec;
        const fs::path path = files.front();
        // The type is looked up again because frames may have passed since Start. A file that
        // cannot be removed is still taken off the list, so the loop comes to an end.
        if (fs::symlink_status(path, ec).type() == fs::file_type::regular) fs::remove(path, ec);
        files.erase(files.begin());
        if (Updater::IsBusy()) return;
    }
    Finish();
}

} // namespace VEngine
