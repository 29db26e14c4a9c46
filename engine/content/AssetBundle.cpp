/*
 * Turns archive entries into engine objects and hands them to the requests waiting for them. A
 * load is a job in two halves: `work` reads and decodes, `finish` makes the objects and completes
 * the requests on the main thread. Tables indexed by entry let requests share results, so a later
 * request joins the running job or gets the object already made. Small text reads and reopened
 * bundles wait in two file-wide lists instead, which Pump runs before it finishes completed jobs.
 * Jobs refer to their bundle through a Ref, so a bundle unloaded meanwhile shows up as null in
 * `finish`.
 */
#include "engine/content/AssetBundle.h"

#include "engine/base/Debug.h"
#include "engine/base/FrameHooks.h"
#include "engine/base/Pool.h"
#include "engine/content/BundleScenes.h"
#include "engine/content/detail/Archive.h"
#include "engine/content/detail/Decode.h"
#include "engine/content/detail/Gltf.h"
#include "engine/content/detail/Workers.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"

#include <algorithm>
#include <filesystem>

namespace Engine {
namespace Content {

// One entry's decoding: what the worker reads and, on the main thread,
// everyone waiting for it. Owned by its job (Job::shared) until the job's
// finish has run, so the job's functions hold it by plain pointer: small,
// trivially copyable captures that std::function keeps without allocating.
struct AssetJobState {
    // Shared, so the archive outlives an unload that happens while a worker still reads from it.
    std::shared_ptr<Archive> archive;
    int index = -1;
    // Read only in the job's finish; null there means the bundle went away in between.
    Ref<AssetBundle> bundle;
    Decoded decoded;
    // Each waiter keeps the type it asked for, because requests for different types can join the
    // same job and are checked one by one on delivery.
    std::vector<std::pair<std::shared_ptr<AssetBundleRequest>, AssetType>> waiters;
};

// Friend of both request types and of AssetBundle, so the free functions and job lambdas below can
// reach private members without the public header having to define Job.
struct BundleAccess {
    static void SetJob(AssetBundleCreateRequest& r, std::shared_ptr<Job> job) { r.job_ = std::move(job); }
    static void SetJob(AssetBundleRequest& r, std::shared_ptr<Job> job) { r.job_ = std::move(job); }
    // Breaks an ownership cycle: the request holds its job, while the job holds the request
    // through its finish lambda or its waiters. Without this, neither would be freed once done.
    static void ClearJob(AssetBundleCreateRequest& r) { r.job_.reset(); }
    static void ClearJob(AssetBundleRequest& r) { r.job_.reset(); }
    static void FinishEntry(AssetBundle* bundle, int index, AssetJobState& state);
    static Object* MakeObject(AssetBundle& bundle, int index, Decoded& decoded);
};

} // namespace Content

namespace {

using Content::BundleAccess;

// Leaked on purpose: bundles are destroyed by the object table's own teardown,
// which may run after ordinary statics are gone.
std::vector<Ref<AssetBundle>>& Loaded() {
    static auto* loaded = new std::vector<Ref<AssetBundle>>();
    return *loaded;
}

// The one place where an asset request ends, whether it succeeded or not. A non-empty error goes
// with a null asset, and dropping the job last makes a later WaitForCompletion return at once.
void Done(AssetBundleRequest& r, Object* asset, std::string error) {
    r.asset = Ref<Object>(asset);
    r.error = std::move(error);
    r.progress = 1;
    r.isDone = true;
    BundleAccess::ClearJob(r);
}

// Completes one request with an object that may have been made for another. A type that does not
// fit fails this request only; the object stays in the bundle for the others.
void Deliver(AssetBundleRequest& r, const AssetType& type, Object* asset, std::string_view entry) {
    if (!asset) {
        Done(r, nullptr, "The asset " + std::string(entry) + " could not be loaded.");
        return;
    }
    if (!type.Accepts(asset)) {
        Done(r, nullptr, "The asset " + std::string(entry) + " is not of type " + type.name() + ".");
        return;
    }
    Done(r, asset, {});
}

// Text and raw bytes need no decoding: a small one is cheaper to read on the
// main thread in the next Pump, together with its neighbours, than to hand to
// a worker and back.
constexpr uint64_t kInlineReadLimit = 32 << 10;

// An entry whose size is not known goes to a worker, whatever its kind. The limit is inclusive:
// 32768 bytes are read inline, 32769 are not.
bool IsSmallText(const Content::Archive& archive, int index) {
    uint64_t size = 0;
    if (!archive.KnownSize(index, size) || size > kInlineReadLimit) return false;
    auto kind = Content::KindOf(archive.names()[size_t(index)]);
    return kind == Content::AssetKind::Text || kind == Content::AssetKind::Raw;
}

// Small text loads asked for since the last Pump: read together, so the
// neighbouring entries of a bundle cost one file read.
struct SmallRead {
    std::shared_ptr<Content::Archive> archive;
    int index;
    std::shared_ptr<Content::Job> job;
};

std::vector<SmallRead>& SmallReads() {
    static std::vector<SmallRead> reads;
    return reads;
}

// Reads every pending small entry, grouped by archive, and marks the jobs done without running
// their finish. The pending list is swapped out first, so the loop walks a list that new loads
// cannot grow.
void RunSmallReads() {
    // Two swaps recycle the buffer: `reads` takes the spare's empty storage, then trades it for
    // the pending list, which is left empty but with room.
    static std::vector<SmallRead> spare; // its room goes back to the list each frame
    std::vector<SmallRead> reads;
    reads.swap(spare);
    reads.swap(SmallReads());
    // Only adjacency matters, so comparing addresses is enough to bring one archive's entries
    // together; the stable sort keeps request order within each archive.
    std::stable_sort(reads.begin(), reads.end(),
                     [](const SmallRead& a, const SmallRead& b) { return a.archive.get() < b.archive.get(); });
    std::vector<int> indices;
    std::vector<std::shared_ptr<Content::Job>> jobs;
    std::vector<std::string> bytes, errors;
    for (size_t first = 0; first < reads.size();) {
        size_t last = first;
        indices.clear();
        jobs.clear();
        // Finds the end of this archive's run. For archives A, A, B the first pass covers 0 to 2
        // and the second 2 to 3. `last` also moves past jobs that could not be claimed, while
        // `indices` and `jobs` take only claimed ones and so stay parallel.
        for (; last < reads.size() && reads[last].archive == reads[first].archive; ++last)
            if (Content::Workers::ClaimDeferred(reads[last].job)) { // not waited for meanwhile
                indices.push_back(reads[last].index);
                jobs.push_back(reads[last].job);
            }
        Content::Archive& archive = *reads[first].archive;
        archive.ReadMany(indices, bytes, errors);
        for (size_t i = 0; i < jobs.size(); ++i) {
            // Job::shared has no type of its own; the cast holds because only StartEntryJob queues
            // small reads, and it puts an AssetJobState there.
            auto state = std::static_pointer_cast<Content::AssetJobState>(jobs[i]->shared);
            state->decoded = Content::DecodeRead(archive, indices[i], std::move(bytes[i]), errors[i]);
            Content::Workers::MarkDone(jobs[i]);
        }
        first = last;
    }
    // Lets go of the archives and jobs now, so that the spare keeps storage only and does not hold
    // them until the next frame.
    reads.clear();
    spare.swap(reads);
}

// Bundles opened before, to open again in the next Pump: a remembered index
// makes that a stat and one small read, cheaper than a hand-off to a worker.
std::vector<std::shared_ptr<Content::Job>>& DeferredOpens() {
    static std::vector<std::shared_ptr<Content::Job>> jobs;
    return jobs;
}

// Works on a swapped-out list, so an open requested while these run goes to the next Pump and does
// not disturb the loop.
void RunDeferredOpens() {
    std::vector<std::shared_ptr<Content::Job>> jobs;
    jobs.swap(DeferredOpens());
    for (auto& job : jobs) Content::Workers::Complete(job); // skips those waited for meanwhile
}

} // namespace

// The finish half of an entry job: makes the object once, then answers every waiter. A decoding
// error is logged once here, however many requests share it.
void Content::BundleAccess::FinishEntry(AssetBundle* bundle, int index, AssetJobState& state) {
    Object* asset = nullptr;
    std::string error = state.decoded.error;
    std::string_view entry; // the bundle's own copy, alive through this call
    if (!bundle) {
        error = "The AssetBundle was unloaded before the asset finished loading.";
    } else {
        entry = bundle->archive_->names()[size_t(index)];
        // Cleared before delivery, so that a later request finds the object in byEntry_ or, after
        // a failure, starts a new job. Joining this one would leave it waiting on a job that has
        // already delivered.
        bundle->inFlight_[size_t(index)].reset();
        if (error.empty()) {
            asset = MakeObject(*bundle, index, state.decoded);
        } else {
            Debug::LogError("Failed to load " + std::string(entry) + " from the AssetBundle " + bundle->name() + ": " +
                            error);
        }
    }
    // An error goes to all waiters alike; otherwise each one's type is checked against the same
    // object.
    for (auto& [req, type] : state.waiters) {
        if (!error.empty())
            Done(*req, nullptr, error);
        else
            Deliver(*req, type, asset, entry);
    }
    state.waiters.clear();
}

// Moves the decoded data into objects owned by the object table, so it can run only once per
// decoding. The bundle records everything made for Unload, but only the main object answers later
// requests. A kind without a case leaves `main` null, which Deliver reports as a failed load.
Object* Content::BundleAccess::MakeObject(AssetBundle& bundle, int index, Decoded& d) {
    const std::string& path = bundle.archive_->names()[size_t(index)];
    Object* main = nullptr;
    std::vector<Object*> made;
    switch (d.kind) {
    case AssetKind::Text:
        main = ObjectTable::Adopt(std::make_unique<TextAsset>(AssetNameOf(path), std::move(d.bytes)));
        break;
    case AssetKind::Raw:
        main = ObjectTable::Adopt(std::make_unique<RawAsset>(AssetNameOf(path), std::move(d.bytes)));
        break;
    case AssetKind::Texture:
        main = ObjectTable::Adopt(
            std::make_unique<Texture2D>(AssetNameOf(path), d.image.width, d.image.height, std::move(d.image.pixels)));
        break;
    case AssetKind::Audio:
        main = ObjectTable::Adopt(std::make_unique<AudioClip>(AssetNameOf(path), d.audio.channels, d.audio.frequency,
                                                              std::move(d.audio.samples)));
        break;
    case AssetKind::Material: {
        auto* m = ObjectTable::Adopt(std::make_unique<Material>(MaterialNameOf(path), d.material.shader));
        for (auto& [k, v] : d.material.floats) m->SetFloat(k, v);
        for (auto& [k, v] : d.material.colors) m->SetColor(k, v);
        // Only the path is stored; Material::GetTexture looks for the texture when it is first
        // asked for.
        for (auto& [k, v] : d.material.textures) m->SetTexturePath(k, v);
        main = m;
        break;
    }
    case AssetKind::Controller:
        main = ObjectTable::Adopt(
            std::make_unique<RuntimeAnimatorController>(ControllerNameOf(path), std::move(d.controller)));
        break;
    // The parts are recorded next to the template, so that unloading with objects destroys them
    // too.
    case AssetKind::Model: {
        auto parts = MakeParts(*d.model);
        made = parts.All();
        main = BuildTemplate(*d.model, parts, path);
        break;
    }
    // The scene asset shares the model data and parts because its roots are built later, in
    // SceneAsset::Builder, which needs both.
    case AssetKind::Scene: {
        auto parts = std::make_shared<ModelParts>(MakeParts(*d.model));
        made = parts->All();
        main = ObjectTable::Adopt(std::make_unique<SceneAsset>(SceneNameOf(path), path, d.model, parts));
        break;
    }
    }
    made.push_back(main);
    for (Object* o : made) bundle.loaded_.emplace_back(o);
    // A Ref does not keep the object alive: once it is destroyed elsewhere, this reads null and
    // the next request decodes the entry again.
    bundle.byEntry_[size_t(index)] = Ref<Object>(main);
    return main;
}

// ---- requests ---------------------------------------------------------------

AssetBundle* AssetBundleCreateRequest::WaitForCompletion() {
    // Passes a copy of the pointer, because finish clears `job_` while Complete is still working
    // on that job.
    if (!isDone && job_) Content::Workers::Complete(std::shared_ptr<Content::Job>(job_));
    return assetBundle.Get();
}

Object* AssetBundleRequest::WaitForCompletion() {
    // Completes the shared job, so every other request waiting for the same entry is done as well.
    if (!isDone && job_) Content::Workers::Complete(std::shared_ptr<Content::Job>(job_));
    return asset.Get();
}

// ---- AssetBundle --------------------------------------------------------------

AssetBundle::AssetBundle(std::string path, uint64_t offset, std::shared_ptr<Content::Archive> archive)
    : Object(std::filesystem::path(path).filename().string()), path_(std::move(path)), offset_(offset),
      archive_(std::move(archive)), byEntry_(archive_->names().size()), inFlight_(archive_->names().size()) {}

// Also covers a bundle destroyed without Unload, and sweeps out entries whose bundle is already
// gone.
AssetBundle::~AssetBundle() {
    std::erase_if(Loaded(), [this](const Ref<AssetBundle>& r) { return !r || r.Get() == this; });
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(std::string path, uint32_t crc,
                                                                         uint64_t offset) {
    auto req = std::make_shared<AssetBundleCreateRequest>();
    struct Result {
        std::shared_ptr<Content::Archive> archive;
        std::string error;
    };
    // The only data both halves share: `work` fills it in and `finish` reads it afterwards, so the
    // worker does not touch the request.
    auto result = std::make_shared<Result>();
    auto job = std::make_shared<Content::Job>();
    job->work = [result, path, crc, offset] {
        result->archive = Content::Archive::Open(path, offset, crc, result->error);
    };
    job->finish = [req, result, path, offset] {
        if (result->archive) {
            // The object table takes ownership; Loaded() and the request hold mere Refs, so
            // dropping the request does not unload the bundle.
            auto* bundle = ObjectTable::Adopt(std::make_unique<AssetBundle>(path, offset, result->archive));
            Loaded().emplace_back(bundle);
            req->assetBundle = Ref<AssetBundle>(bundle);
        } else {
            req->error = result->error;
            Debug::LogError(result->error);
        }
        req->progress = 1;
        req->isDone = true;
        BundleAccess::ClearJob(*req);
    };
    BundleAccess::SetJob(*req, job);
    if (Content::Archive::Remembers(path, offset)) {
        Content::Workers::SubmitDeferred(job); // opened in the next Pump from the index it had
        DeferredOpens().push_back(job);
    } else {
        Content::Workers::Submit(job);
    }
    return req;
}

// The temporary request lives until the wait returns, and its error text goes with it; a caller
// who needs the text must use the asynchronous form.
AssetBundle* AssetBundle::LoadFromFile(std::string path, uint32_t crc, uint64_t offset) {
    return LoadFromFileAsync(std::move(path), crc, offset)->WaitForCompletion();
}

std::vector<AssetBundle*> AssetBundle::GetAllLoadedAssetBundles() {
    std::vector<AssetBundle*> out;
    for (auto& r : Loaded())
        if (AssetBundle* b = r.Get()) out.push_back(b);
    return out;
}

// Walks a copy of the list, because each Unload erases from Loaded().
void AssetBundle::UnloadAllAssetBundles(bool unloadAllObjects) {
    for (AssetBundle* b : GetAllLoadedAssetBundles()) b->Unload(unloadAllObjects);
}

// Has four outcomes: no such entry, object already made, decoding under way, or a new job. The
// first two return a request that is already done.
std::shared_ptr<AssetBundleRequest> AssetBundle::StartLoad(std::string_view name, const AssetType& type) {
    auto req = MakePooled<AssetBundleRequest>();
    int index = archive_->Find(name);
    if (index < 0) {
        Done(*req, nullptr, "The AssetBundle " + this->name() + " has no asset " + std::string(name) + ".");
        return req;
    }
    const std::string& entry = archive_->names()[size_t(index)];
    // Null both when the entry was not loaded yet and when its object has since been destroyed.
    if (Object* made = byEntry_[size_t(index)].Get()) {
        Deliver(*req, type, made, entry);
        return req;
    }
    std::shared_ptr<Content::Job> job = inFlight_[size_t(index)];
    Content::AssetJobState* state = nullptr;
    if (job) { // decoding already: its finish delivers to every waiter
        state = static_cast<Content::AssetJobState*>(job->shared.get());
    } else {
        job = StartEntryJob(index);
        state = static_cast<Content::AssetJobState*>(job->shared.get());
    }
    // Adding the waiter after the job was submitted loses nothing: a worker writes only `decoded`,
    // and the waiters are read in finish, on this thread.
    state->waiters.emplace_back(req, type);
    BundleAccess::SetJob(*req, job);
    return req;
}

std::shared_ptr<Content::Job> AssetBundle::StartEntryJob(int index) {
    auto state = MakePooled<Content::AssetJobState>();
    state->archive = archive_;
    state->index = index;
    state->bundle = Ref<AssetBundle>(this);
    auto job = MakePooled<Content::Job>();
    Content::AssetJobState* s = state.get();
    job->shared = std::move(state);
    job->work = [s] { s->decoded = Content::DecodeEntry(*s->archive, s->index); };
    job->finish = [s] { BundleAccess::FinishEntry(s->bundle.Get(), s->index, *s); };
    // From here on, further requests for the entry join this job until FinishEntry clears the
    // slot.
    inFlight_[size_t(index)] = job;
    if (IsSmallText(*archive_, index)) {
        Content::Workers::SubmitDeferred(job); // read in the next Pump, with its neighbours
        SmallReads().push_back({archive_, index, job});
    } else {
        Content::Workers::Submit(job);
    }
    return job;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(std::string_view name, const AssetType& type) {
    return StartLoad(name, type);
}

Object* AssetBundle::LoadAsset(std::string_view name, const AssetType& type) {
    return StartLoad(name, type)->WaitForCompletion();
}

bool AssetBundle::Contains(std::string_view name) const { return archive_->Find(name) >= 0; }

// Skips names ending in a slash, which are a ZIP's folder records and hold no asset.
std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::vector<std::string> out;
    for (auto& n : archive_->names())
        if (!n.empty() && n.back() != '/') out.push_back(n);
    return out;
}

std::vector<std::string> AssetBundle::GetAllScenePaths() const {
    std::vector<std::string> out;
    for (auto& n : GetAllAssetNames())
        if (IsScenePath(n)) out.push_back(n);
    return out;
}

bool AssetBundle::IsScenePath(std::string_view entryPath) {
    return Content::KindOf(entryPath) == Content::AssetKind::Scene;
}

// Without the flag, the objects made so far live on and merely lose their bundle. Jobs still
// running keep their own hold on the archive and later find a null bundle.
void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    if (unloadAllLoadedObjects) {
        auto loaded = std::move(loaded_); // destroying one may not touch the list being walked
        for (auto& ref : loaded)
            if (Object* o = ref.Get()) DestroyImmediate(o);
    }
    std::erase_if(Loaded(), [this](const Ref<AssetBundle>& r) { return !r || r.Get() == this; });
    DestroyImmediate(this); // last: `this` is gone afterwards
}

namespace Content {

// The order matters: small reads only mark their jobs done, so FinishReady must come after them to
// deliver in the same frame. Scene loads move last, once this frame's requests are finished.
void Pump() {
    RunDeferredOpens();
    RunSmallReads();
    Workers::FinishReady();
    BundleScenes::Process();
}

// The lists are emptied and the workers stopped before the bundles go, so no queued job is left to
// run against an unloaded bundle.
void Reset() {
    SmallReads().clear();
    DeferredOpens().clear();
    Workers::Reset();
    BundleScenes::Reset();
    AssetBundle::UnloadAllAssetBundles(true);
}

void Install() {
    FrameHooks::Add(FramePhase::Events, Pump);
    Runtime::AddShutdownHook(Reset);
}

} // namespace Content
} // namespace Engine
