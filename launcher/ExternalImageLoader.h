#pragma once
// The system's own image loader: the class the UI system makes for every
// loader (the launcher registers it on creation). Addresses that are not UI
// package items load from
//   http://, https://, ftp://  an HTTP GET (the running request is kept)
//   cus://…                    a texture asset through the resource module,
//                              every "cus://" removed from the address
//   anything else              the built-in resources, by the address
// and, once loaded, shown by the loader and handed to the success callback.
// A result for an address the loader no longer shows is ignored.
#include "engine/ui/UIObjects.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace Engine::Web {
class HttpRequest;
}

namespace VFramework {

class ExternalImageLoader : public Engine::UI::Loader {
public:
    // (this loader, the texture, the address it came from).
    using SuccessCallback =
        std::function<void(Engine::UI::Loader*, std::shared_ptr<Engine::UI::UITexture>, const std::string&)>;

    static constexpr const char* kCusPrefix = "cus://";
    // Time-outs of the HTTP GET (zero: none); the web client's connect default.
    static inline std::chrono::milliseconds connectTimeout{30000};
    static inline std::chrono::milliseconds timeout{0};

    ExternalImageLoader();
    ~ExternalImageLoader() override;

    // Loads the loader's current address (the UI system calls it through LoadExternal).
    void Load();
    // Aborts and forgets the running request, gives back one reference of
    // `texture` without destroying it.
    void Free(const std::shared_ptr<Engine::UI::UITexture>& texture);

    void SetOnExternalLoadSuccessDelegate(SuccessCallback callback) { _onSuccess = std::move(callback); }
    void ClearOnExternalLoadSuccessDelegate() { _onSuccess = nullptr; }
    bool HasOnExternalLoadSuccessDelegate() const { return bool(_onSuccess); }

    // The HTTP GET in flight, or null.
    const std::shared_ptr<Engine::Web::HttpRequest>& runningRequest() const { return _request; }
    void Dispose() override;

    // Registers this class as the UI system's loader class (start-up step 9).
    static void RegisterAsLoaderExtension();

protected:
    void LoadExternal() override { Load(); }
    void FreeExternal(const std::shared_ptr<Engine::UI::UITexture>& texture) override { Free(texture); }

private:
    struct Alive {};
    void LoadFromWeb(const std::string& address);
    void LoadFromBundle(const std::string& address);
    void LoadBuiltin(const std::string& address);
    // The download handler: logs by the final state and reports to `loader`
    // (null once the loader is gone).
    static void OnRequestFinished(ExternalImageLoader* loader, Engine::Web::HttpRequest& request);
    // Reports success to the UI system, then runs the callback (guarded).
    void Succeed(std::shared_ptr<Engine::UI::UITexture> texture, const std::string& address);
    void AbortRequest();

    SuccessCallback _onSuccess;
    std::shared_ptr<Engine::Web::HttpRequest> _request;
    // Completions hold it weakly: a loader destroyed meanwhile is not reached.
    std::shared_ptr<Alive> _alive = std::make_shared<Alive>();
};

} // namespace VFramework
