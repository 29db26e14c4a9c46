#pragma once
// The UI system's object classes, as far as they exist: every UI object has a
// name and a user-data slot; a loader shows a texture from an address.
#include "engine/core/Object.h"

#include <any>
#include <memory>
#include <string>

namespace Engine::UI {

// A texture as the UI uses it: the engine texture plus a count of the UI
// objects showing it. Releasing the last reference does not destroy the
// engine texture; its owner does.
class UITexture {
public:
    UITexture() = default;
    explicit UITexture(Ref<Object> native) : native_(native) {}
    const Ref<Object>& nativeTexture() const { return native_; }
    int refCount() const { return refCount_; }
    void AddRef() { ++refCount_; }
    void ReleaseRef() {
        if (refCount_ > 0) --refCount_;
    }

private:
    Ref<Object> native_;
    int refCount_ = 0;
};

class UIObject {
public:
    UIObject() = default;
    virtual ~UIObject() = default;
    UIObject(const UIObject&) = delete;
    UIObject& operator=(const UIObject&) = delete;

    std::string name;
    // Free for the application (scripts keep their extension function here).
    std::any data;

    virtual void Dispose() { disposed_ = true; }
    bool isDisposed() const { return disposed_; }

private:
    bool disposed_ = false;
};

// A container of UI objects, made from a package item.
class UIComponent : public UIObject {
public:
    // The package item it was made from ("ui://package/item"), empty when made by code.
    std::string resourceURL;
};

enum class LoaderState { Empty, Loading, Loaded, Failed };

// Shows the texture at `url()`. Addresses that are not package items
// ("ui://…") are external: LoadExternal fetches them and reports back with
// onExternalLoadSuccess or onExternalLoadFailed. Applications replace the
// loader class with UIObjectFactory::SetLoaderExtension.
class Loader : public UIObject {
public:
    ~Loader() override = default;

    const std::string& url() const { return url_; }
    // Frees what is shown and loads the new address (nothing for "").
    void SetUrl(std::string url);
    const std::shared_ptr<UITexture>& texture() const { return texture_; }
    LoaderState state() const { return state_; }
    void Dispose() override;

protected:
    // Default: no external source is known, so the load fails.
    virtual void LoadExternal() { onExternalLoadFailed(); }
    // Default: gives back the reference taken on success.
    virtual void FreeExternal(const std::shared_ptr<UITexture>& texture) {
        if (texture) texture->ReleaseRef();
    }
    void onExternalLoadSuccess(std::shared_ptr<UITexture> texture);
    void onExternalLoadFailed();

private:
    void ClearContent();

    std::string url_;
    std::shared_ptr<UITexture> texture_;
    LoaderState state_ = LoaderState::Empty;
};

} // namespace Engine::UI
