/*
 * Keeps one shared download per main address. Asking for an address hands out the running request
 * and raises its user count, or starts a new one; the per-frame update advances each request and
 * then drops those with no users left. The map and the removal list are static and unlocked, so
 * both calls belong on one thread.
 */
#include "net/WebFileSystem.h"

namespace VFramework::Network {

std::vector<std::string>& WebFileSystem::RemoveList() {
    static std::vector<std::string> _removeWebFileList = [] {
        std::vector<std::string> list;
        list.reserve(100);
        return list;
    }();
    return _removeWebFileList;
}

std::shared_ptr<WebFileRequest> WebFileSystem::GetWebFileRequest(const std::string& mainURL,
                                                                 const std::string& fallbackURL,
                                                                 const std::string& savePath, int failedTryAgain,
                                                                 int timeout) {
    // A download whose last user released it waits only for removal by the
    // next Update and will never finish; a new user gets a fresh one.
    if (auto it = _webFileRequestDic.find(mainURL); it != _webFileRequestDic.end() && it->second->RefCount > 0) {
        ++it->second->RefCount;
        return it->second;
    }
    auto request = std::make_shared<WebFileRequest>(mainURL, fallbackURL);
    request->RefCount = 1;
    request->SendRequest(savePath, failedTryAgain, timeout);
    // Stored only after SendRequest returns, so its throw for an empty savePath leaves the map
    // unchanged. Assignment also replaces a released entry still waiting under this address.
    _webFileRequestDic[mainURL] = request;
    return request;
}

void WebFileSystem::Update() {
    auto& removeList = RemoveList();
    removeList.clear();
    for (auto& [url, request] : _webFileRequestDic) {
        request->Update();
        // Erasing inside the loop would invalidate its iterator, so the addresses are collected
        // first.
        if (request->RefCount <= 0) removeList.push_back(url);
    }
    for (auto& url : removeList) _webFileRequestDic.erase(url);
}

} // namespace VFramework::Network
