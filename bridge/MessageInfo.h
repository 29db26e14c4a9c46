#pragma once
// The reply envelope of every host reply, and the simulation replies: static
// producers that build, inside the game, a reply of the same shape as the
// host's, so that the game runs without a host.
#include "bridge/GameInfo.h"
#include "bridge/JsonRecord.h"

#include <optional>
#include <string>
#include <string_view>

namespace VFramework::Bridge {

// Named reply codes. OTHER goes with "未安装应用" in the share reply.
enum class CallBackStatus { FAIL = 0, SUCCESS = 1, OTHER = 2 };

struct MessageInfo {
    int code = 0;                   // 1 success; anything else a failure
    std::optional<std::string> msg; // text for people, or the HTTP request's id; none: null
    std::string data;               // the payload, itself a JSON text (or plain text)

    static constexpr const char* kRecordName = "MessageInfo";
    template <class Self, class V>
    static void Fields(Self& s, V&& f) {
        f("code", s.code);
        f("msg", s.msg);
        f("data", s.data);
    }

    // Simulation producers; each returns the serialised envelope. Those that
    // read their parameter throw std::invalid_argument when it is not a JSON
    // object or a key they read has the wrong type.

    // code 1, "发送成功", data: a GameInfo for the story bundle file `bundleName`.
    static std::string GetApiGameInfoDemo(std::string_view bundleName);
    // code 1, "接收成功", data: a SpeakerInfo with `talkUsers` speakers.
    static std::string GetApiUserVoiceListenerDemo(int talkUsers);
    // code 1, "接收成功", data: a group text message carrying the parameter's `msg`.
    static std::string GetApiGroupTextMsg(std::string_view paramJsonStr);
    // code 1, "上传成功", data: `maxCount` picture addresses joined by ",".
    static std::string GetApiChooseImageDemo(std::string_view paramJsonStr);
    // code 1 "分享成功", 2 "未安装应用" or 0 "分享失败" at random; data "".
    static std::string GetApiSharePicDemo(std::string_view paramJsonStr);
    // code 1 (two times in three) or 0; msg the parameter's `requestId`; data "{}".
    static std::string GetApiHttpRequest(std::string_view paramJsonStr);
    // code 1, "模拟获取ip成功", data: "http://host:port/".
    static std::string GetApiGetIp(std::string_view paramJsonStr);
};

// The simulated game information itself (what GetApiGameInfoDemo serialises).
GameInfo MakeDemoGameInfo(std::string_view bundleName);

} // namespace VFramework::Bridge
