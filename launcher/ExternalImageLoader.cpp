#include "launcher/ExternalImageLoader.h"

#include "assets/modules/ResourceManager.h"
#include "engine/content/Images.h"
#include "engine/core/Runtime.h"
#include "engine/ui/UIObjectFactory.h"
#include "engine/web/HttpRequest.h"
#include "framework/core/Logger.h"

namespace VFramework {

using Core::Logger;
using Engine::Texture2D;
using Engine::UI::UITexture;
using Engine::Web::HttpRequest;
using Engine::Web::HttpState;

namespace {

bool StartsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

bool IsWebAddress(const std::string& address) {
    return StartsWith(address, "http://") || StartsWith(address, "https://") || StartsWith(address, "ftp://");
}

std::string WithoutCusPrefix(std::string address) {
    // One pass, left to right: a prefix that the removal joins together stays.
    const std::string_view prefix = ExternalImageLoader::kCusPrefix;
    for (size_t at = address.find(prefix); at != std::string::npos; at = address.find(prefix, at))
        address.erase(at, prefix.size());
    return address;
}

// A texture shown from the bundles or the built-in resources belongs to them.
std::shared_ptr<UITexture> Borrowed(Texture2D* texture) {
    return std::make_shared<UITexture>(Engine::Ref<Engine::Object>(texture));
}

// A downloaded texture belongs to no one else: it goes once nothing holds its
// UI texture any more (not at Free, which only gives back a reference).
std::shared_ptr<UITexture> Owned(Texture2D* texture) {
    return std::shared_ptr<UITexture>(new UITexture(Engine::Ref<Engine::Object>(texture)), [](UITexture* ui) {
        if (Engine::Object* native = ui->nativeTexture().Get()) Engine::Destroy(native);
        delete ui;
    });
}

void LogTransferError(const std::string& message) {
    Logger::LogError("Request Finished with Error! " + (message.empty() ? std::string("No Exception") : message));
}

} // namespace

ExternalImageLoader::ExternalImageLoader() = default;

ExternalImageLoader::~ExternalImageLoader() { AbortRequest(); }

void ExternalImageLoader::RegisterAsLoaderExtension() {
    Engine::UI::UIObjectFactory::SetLoaderExtension([] { return std::make_unique<ExternalImageLoader>(); });
}

void ExternalImageLoader::Load() {
    const std::string address = url();
    if (IsWebAddress(address)) return LoadFromWeb(address);
    if (StartsWith(address, kCusPrefix)) return LoadFromBundle(address);
    LoadBuiltin(address);
}

void ExternalImageLoader::LoadFromWeb(const std::string& address) {
    std::shared_ptr<HttpRequest> request;
    try {
        request =
            HttpRequest::Create("GET", address, [alive = std::weak_ptr<Alive>(_alive), this](HttpRequest& finished) {
                OnRequestFinished(alive.lock() ? this : nullptr, finished);
            });
    } catch (const std::exception& e) {
        // The web client speaks http and https only (ftp among them ends here).
        LogTransferError(e.what());
        return onExternalLoadFailed();
    }
    request->SetTimeouts(connectTimeout, timeout);
    _request = request;
    request->Send();
}

void ExternalImageLoader::LoadFromBundle(const std::string& address) {
    auto* resources = Resource::ResourceManager::Instance();
    if (!resources) {
        Logger::LogError("ExternalImageLoader: no resource module to load " + address);
        return onExternalLoadFailed();
    }
    auto done = [alive = std::weak_ptr<Alive>(_alive), this, address](VEngine::Asset& asset) {
        // Gone, disposed, or showing another address by now.
        if (!alive.lock() || isDisposed() || url() != address) return;
        if (Texture2D* texture = asset.Get<Texture2D>()) return Succeed(Borrowed(texture), address);
        onExternalLoadFailed();
    };
    // Null for a location no manifest lists: its completion never comes.
    if (!resources->LoadAssetAsync<Texture2D>(WithoutCusPrefix(address), done)) onExternalLoadFailed();
}

void ExternalImageLoader::LoadBuiltin(const std::string& address) {
    if (Texture2D* texture = Engine::Images::LoadBuiltin(address)) return Succeed(Borrowed(texture), address);
    onExternalLoadFailed();
}

void ExternalImageLoader::OnRequestFinished(ExternalImageLoader* loader, HttpRequest& request) {
    if (loader && loader->_request.get() == &request) loader->_request.reset();
    // The rule for every outcome: a result for an address the loader no longer shows is ignored.
    const bool current = loader && !loader->isDisposed() && request.url() == loader->url();
    const Engine::Web::HttpResponse& response = request.response();
    switch (request.State()) {
    case HttpState::Finished:
        if (response.statusCode >= 200 && response.statusCode < 300) {
            if (!current) return;
            std::string error;
            if (Texture2D* texture = Engine::Images::Decode(request.url(), response.body, &error))
                return loader->Succeed(Owned(texture), request.url());
            Logger::LogWarning("ExternalImageLoader: " + request.url() + " is no picture: " + error);
            return loader->onExternalLoadFailed();
        }
        Logger::LogWarning(
            "Request finished Successfully, but the server sent an error. Status Code: {0}-{1} Message: {2}",
            response.statusCode, response.statusMessage, response.body);
        break;
    case HttpState::Error: LogTransferError(request.error()); break;
    case HttpState::Aborted: Logger::LogWarning("Request Aborted!"); break;
    case HttpState::ConnectionTimedOut: Logger::LogError("Connection Timed Out!"); break;
    case HttpState::TimedOut: Logger::LogError("Processing the request Timed Out!"); break;
    case HttpState::Initial:
    case HttpState::Processing: return;
    }
    if (current) loader->onExternalLoadFailed();
}

void ExternalImageLoader::Succeed(std::shared_ptr<UITexture> texture, const std::string& address) {
    onExternalLoadSuccess(texture);
    // Last: the callback may change, free or dispose this loader, or throw.
    if (SuccessCallback callback = _onSuccess) {
        std::string at = address;
        Engine::Runtime::Guard([&] { callback(this, std::move(texture), at); });
    }
}

void ExternalImageLoader::Free(const std::shared_ptr<UITexture>& texture) {
    AbortRequest();
    if (texture) texture->ReleaseRef();
}

void ExternalImageLoader::AbortRequest() {
    // Forgotten first: Abort's completion runs from a later poll.
    if (auto request = std::move(_request)) request->Abort();
}

void ExternalImageLoader::Dispose() {
    // A disposed loader shows nothing: its download is not needed any more.
    AbortRequest();
    Loader::Dispose();
}

} // namespace VFramework
