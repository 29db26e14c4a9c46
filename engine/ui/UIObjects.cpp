#include "engine/ui/UIObjects.h"

#include "engine/base/Debug.h"

namespace Engine::UI {

void Loader::SetUrl(std::string url) {
    if (url == url_) return;
    ClearContent();
    url_ = std::move(url);
    if (url_.empty() || isDisposed()) return;
    state_ = LoaderState::Loading;
    if (url_.rfind("ui://", 0) == 0) {
        // Package items arrive with the package loader; until then they are unknown.
        Debug::LogWarning("Loader: package item " + url_ + " is not available");
        state_ = LoaderState::Failed;
        return;
    }
    LoadExternal();
}

void Loader::onExternalLoadSuccess(std::shared_ptr<UITexture> texture) {
    if (isDisposed()) return;
    if (texture_ && texture_ != texture) FreeExternal(texture_);
    bool fresh = texture_ != texture;
    texture_ = std::move(texture);
    if (texture_ && fresh) texture_->AddRef(); // given back by FreeExternal
    state_ = texture_ ? LoaderState::Loaded : LoaderState::Failed;
}

void Loader::onExternalLoadFailed() {
    if (isDisposed()) return;
    state_ = LoaderState::Failed;
}

void Loader::ClearContent() {
    if (texture_) FreeExternal(texture_);
    texture_.reset();
    state_ = LoaderState::Empty;
}

void Loader::Dispose() {
    ClearContent();
    UIObject::Dispose();
}

} // namespace Engine::UI
