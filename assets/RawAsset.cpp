/*
 * Brings one bundle file into the download folder, with one shared object per name held in Cache.
 * LoadAsync finds or makes the object and loads it; OnLoad turns the name into a bundle record, a
 * source and a target path. Later updates run Check, which accepts a matching file or starts a
 * request, and then Wait, which follows that request. An object no longer used waits on Unused
 * until UpdateRawAssets takes it out of the cache and unloads it.
 */
#include "assets/RawAsset.h"

#include "assets/Updater.h"
#include "assets/Utility.h"
#include "assets/Versions.h"
#include "assets/WorkList.h"
#include "engine/web/HttpRequest.h"

#include <filesystem>

namespace VEngine {

namespace fs = std::filesystem;

std::shared_ptr<RawAsset> RawAsset::LoadAsync(const std::string& filename) {
    std::shared_ptr<RawAsset> raw;
    if (auto it = Cache.find(filename); it != Cache.end()) {
        raw = it->second;
    } else {
        raw = std::make_shared<RawAsset>();
        raw->name = filename;
        Cache[filename] = raw;
    }
    raw->Load();
    return raw;
}

void RawAsset::OnLoad() {
    ManifestBundleList deps;
    bool found = false;
    try {
        found = Versions::GetDependencies(name, info, deps);
    } catch (const std::exception&) {
        // Versions::GetDependencies sets info before it builds the list, so info is filled when
        // the list is what threw.
        found = info != nullptr; // only the dependency list was bad; the file itself is known
    }
    if (!found || !info) {
        Finish("File not found.");
        return;
    }
    // The file name comes from the manifest and names the target in the download folder.
    if (!IsPlainFileName(info->nameWithAppendHash)) {
        Finish(Versions::BadFileName(info->nameWithAppendHash));
        return;
    }
    // The result is empty when the stem is no plain file name. In binary mode the stem is a story
    // name, which the check above did not cover.
    pathOrURL = Versions::GetBundlePathOrURL(*info);
    if (pathOrURL.empty()) {
        Finish(Versions::BadFileName(Versions::BundleFileStem(*info)));
        return;
    }
    savePath = Versions::GetDownloadDataPath(info->nameWithAppendHash);
    std::error_code ec;
    fs::path folder = fs::path(savePath).parent_path();
    if (!folder.empty() && !fs::exists(folder, ec)) fs::create_directories(folder, ec);
    status = LoadableStatus::CheckVersion;
}

void RawAsset::OnUpdate() {
    if (status == LoadableStatus::CheckVersion)
        Check();
    else if (status == LoadableStatus::Loading)
        Wait();
}

// The size is compared first because it is cheap: with 1000 bytes expected and 400 on disk, the
// CRC, which reads the whole file, is not computed.
void RawAsset::Check() {
    std::error_code ec;
    if (fs::is_regular_file(savePath, ec)) {
        auto size = fs::file_size(savePath, ec);
        if (!ec && int64_t(size) == info->size && Utility::ComputeCRC32(savePath) == info->crc) {
            Finish();
            return;
        }
    }
    // A file that failed the test is removed before the request writes to the same path.
    if (fs::exists(savePath, ec)) fs::remove(savePath, ec);
    try {
        request = Engine::Web::HttpRequest::Download(pathOrURL, savePath);
        request->Send();
    } catch (const std::exception& e) {
        request.reset();
        Finish(e.what());
        return;
    }
    status = LoadableStatus::Loading;
}

void RawAsset::Wait() {
    if (!request) {
        Finish("request == null");
        return;
    }
    progress = request->Progress();
    if (!request->IsDone()) return;
    Finish(request->error());
}

void RawAsset::OnUnload() {
    if (request && !request->IsDone()) request->Abort();
    request.reset();
}

void RawAsset::OnComplete() { completed.Invoke(*this); }

void RawAsset::OnUnused() {
    completed.Clear();
    Unused.push_back(std::static_pointer_cast<RawAsset>(shared_from_this()));
}

void RawAsset::UpdateRawAssets() {
    detail::WalkList(Unused, [](const std::shared_ptr<RawAsset>& item) {
        if (Updater::IsBusy()) return detail::Walk::Stop;
        if (!item->isDone()) return detail::Walk::Keep;
        // The entry is erased just when it still holds this object, so a newer one under the same
        // name stays cached.
        if (auto it = Cache.find(item->name); it != Cache.end() && it->second == item) Cache.erase(it);
        item->Unload();
        return detail::Walk::Drop;
    });
}

} // namespace VEngine
