#pragma once
// Everything the version system loads (assets, bundles, dependency sets,
// scenes, manifests, raw files) is a Loadable: a status, a progress, an error
// text and a reference count, advanced once per frame by the Updater until it
// is done. Loadables live in shared pointers; the work list, the caches and
// the callers share them.
#include "assets/Reference.h"

#include "engine/core/Task.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace VEngine {

enum class LoadableStatus : int32_t {
    Wait = 0,
    Loading = 1,
    DependentLoading = 2,
    SuccessToLoad = 3,
    FailedToLoad = 4,
    Unloaded = 5,
    CheckVersion = 6,
    Downloading = 7, // defined, never set
};

class Loadable : public std::enable_shared_from_this<Loadable> {
public:
    virtual ~Loadable() = default;

    Reference reference;
    LoadableStatus status = LoadableStatus::Wait;
    std::string pathOrURL;
    bool mustCompleteOnNextFrame = false;
    std::string error;
    float progress = 0;

    bool isDone() const {
        return status == LoadableStatus::SuccessToLoad || status == LoadableStatus::FailedToLoad ||
               status == LoadableStatus::Unloaded;
    }
    // For stepped tasks: `co_await loadable` resumes once it is done.
    bool IsDone() const { return isDone(); }
    // The enumerator form: more to come while not done; no current value.
    bool MoveNext() const { return !isDone(); }
    std::nullptr_t Current() const { return nullptr; }
    void Reset() {}

    // The class name the log lines show ("BundledAsset").
    virtual const char* TypeName() const { return "Loadable"; }

    // One more reference; starts the load when still waiting. Always lists the
    // loadable for the next UpdateAll, so a repeated request completes again:
    // a loadable sits in Loading once, however often it was requested (a
    // bundle is asked for by every asset in it), and is completed once per
    // request when it is found done.
    void Load();
    // Gives back one reference; at zero the kind queues itself as unused.
    void Release();
    void Unload();
    void Finish(std::string_view errorCode = {});
    void Update() { OnUpdate(); }
    void Complete();
    // Finishes the load within this call; kinds without a synchronous form throw.
    virtual void LoadImmediate();

    // The per-frame step of every loadable, then the unused sweeps.
    static void UpdateAll();
    static void Add(std::shared_ptr<Loadable> loadable);
    static std::vector<std::shared_ptr<Loadable>>& Loading();
    // Requests waiting for this loadable's completion step.
    int32_t listings() const { return listings_; }

protected:
    virtual void OnUpdate() {}
    virtual void OnLoad() {}
    virtual void OnUnload() {}
    virtual void OnComplete() {}
    virtual void OnUnused() {}

private:
    void Relist(int32_t requests);
    void CompleteListings();
    int32_t listings_ = 0; // > 0 while the loadable is in Loading
};

// `co_await loadable` (or operation) in a stepped task resumes once it is done.
using Engine::operator co_await;

// The text after the last path separator.
std::string FileNameOf(std::string_view path);
// A name usable as one file name inside a folder: not empty, not absolute, no
// path separator, not "." or "..". Names from manifests are checked with it
// before they become paths.
bool IsPlainFileName(std::string_view name);

} // namespace VEngine
