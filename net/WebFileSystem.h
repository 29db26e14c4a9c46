#pragma once
// The running file downloads, keyed by their main address and shared among
// users. Whoever starts downloads calls Update() once per frame.
#include "net/WebFileRequest.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace VFramework::Network {

class WebFileSystem {
public:
    // The download of `mainURL` with one more user, started if new; the other
    // arguments of a download already running are ignored.
    static std::shared_ptr<WebFileRequest> GetWebFileRequest(const std::string& mainURL, const std::string& fallbackURL,
                                                             const std::string& savePath, int failedTryAgain,
                                                             int timeout);
    // Advances every download and forgets those without users.
    static void Update();
    static int GetRequestTotalCount() { return int(_webFileRequestDic.size()); }

private:
    static inline std::map<std::string, std::shared_ptr<WebFileRequest>> _webFileRequestDic;
    static std::vector<std::string>& RemoveList();
};

} // namespace VFramework::Network
