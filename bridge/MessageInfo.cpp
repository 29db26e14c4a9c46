/*
 * Builds simulated host replies: each producer makes a payload, serialises it where it is
 * structured, and hands the text to Envelope, which puts it in the `data` string of a MessageInfo
 * and serialises that again. Producers that read their parameter parse and check it before they
 * build anything, so bad input raises an exception and never yields a half-filled reply. The demo
 * game information is assembled from smaller builders for the script, the roles and the bundle
 * path. Only the random generator keeps state between calls.
 */
#include "bridge/MessageInfo.h"

#include "bridge/BridgeSettings.h"
#include "bridge/Platforms.h"
#include "engine/core/Application.h"
#include "framework/core/Logger.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace VFramework::Bridge {
namespace {

using Json = nlohmann::json;

// Demonstration content: a LAN game server and picture addresses.
constexpr const char* kDemoGameAddr = "192.168.1.100:9001";
// A prefix, not a full address: callers append the rest of the file name, so "cover.png" ends as
// "pic_cover.png".
constexpr const char* kDemoPicture = "https://cdn.parlor.example/demo/pic_";
constexpr const char* kDemoChannel = "voice_room_demo";
// The limit is inclusive: a request for 1000 pictures passes, one for 1001 throws.
constexpr int64_t kMaxDemoPictures = 1000;

// Seeded once, on first use. It is returned by reference because each draw advances the generator;
// a copy would repeat the same numbers.
std::mt19937& Random() {
    static std::mt19937 rng{std::random_device{}()};
    return rng;
}

// Both ends can be drawn, and `lo` must not be above `hi`.
int RandomInt(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(Random()); }

// `data` is already text, so ToJson escapes it as a string and a reader has to parse twice.
// Envelope(1, std::nullopt, "{}") gives {"code":1,"msg":null,"data":"{}"}, not a nested object.
std::string Envelope(int code, std::optional<std::string> msg, std::string data) {
    MessageInfo info;
    info.code = code;
    info.msg = std::move(msg);
    info.data = std::move(data);
    return ToJson(info);
}

// The parameter as a JSON object, or an error to the bridge call's caller.
Json ParseObject(std::string_view text, const char* producer) {
    // The final false turns parse exceptions off; broken text comes back as a discarded value, so
    // it and valid JSON of another kind, such as an array, end in the same exception below.
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        throw std::invalid_argument(std::string(producer) +
                                    ": the parameter is not a JSON object: " + std::string(text));
    return j;
}

// A string key read the keyed way: missing reads as none, another type is an error.
std::optional<std::string> ReadString(const Json& j, const char* key, const char* producer) {
    // An empty string is still a value here: "" comes back as a set optional, while a missing key
    // and null both come back as none.
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (!it->is_string())
        throw std::invalid_argument(std::string(producer) + ": '" + key + "' must be a string, not " + it->type_name());
    return it->get<std::string>();
}

// Seconds of the local wall-clock time since 1970-01-01 00:00 (not UTC).
int64_t LocalTimestamp() {
    using namespace std::chrono;
    auto now = system_clock::now();
    // The rounded seconds and the zone offset come from the same clock reading, so a zone change
    // between two readings cannot mix them.
    double utc = duration<double>(now.time_since_epoch()).count();
    std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // tm_gmtoff is the number of seconds east of UTC, daylight saving included. At UTC+8 it is
    // 28800, so UTC second 1000 becomes 29800.
    return int64_t(std::llround(utc)) + int64_t(local.tm_gmtoff);
}

// Only joins names and does not look for the file. Pass a relative name: an absolute one would
// replace the folders in front of it, as the path operator / does.
std::string DemoBundlePath(std::string_view bundleName) {
    namespace fs = std::filesystem;
    std::string name(bundleName);
    // Editors keep their platform's folder; it lies under the persistent data
    // folder, not the working folder, since the player writes only in its own.
    fs::path bundles = fs::path(Engine::Application::persistentDataPath()) / "bundles";
    if (Platforms::IsDesktopEditor(Platforms::Current()))
        return (bundles / BridgeSettings::PlatformFolder() / name).string();
    return (bundles / name).string();
}

ScriptInfo DemoScriptInfo() {
    ScriptInfo s;
    s.authors = {"Parlor Studio"};
    s.background = std::string(kDemoPicture) + "background.png";
    s.cover = std::string(kDemoPicture) + "cover.png";
    s.currency = 1;
    s.desc = "A stormy night in a mountain manor: nine guests, one missing heir.";
    s.duration = 3;
    s.game_addr = kDemoGameAddr;
    s.id = "5f1e3c9a7b2d4e6f8a0b1c2d";
    s.level = 1;
    s.name = "Demo Manor";
    // Also sets how many roles MakeDemoGameInfo creates.
    s.need_player = 9;
    s.pay_type = 3;
    s.rating = 0;
    s.share_price = 600;
    s.share_underlined_price = 800;
    s.standard_price = 1200;
    s.standard_underlined_price = 1600;
    s.theme = 1;
    s.type = 0;
    for (int i = 1; i <= 6; ++i)
        s.video.push_back({std::string(kDemoPicture) + "video_" + std::to_string(i) + ".mp4", i});
    return s;
}

// `i` counts from 0 and keeps the ids apart: role 0 gets role id 101 and user id 10001, role 8
// gets 109 and 10009. User 10001 is also the owner, the host and myUid in the demo game.
ScriptRoleItemModel DemoRole(int i) {
    ScriptRoleItemModel item;
    auto& role = item.script_role_detail;
    role.avatar = std::string(kDemoPicture) + "role_" + std::to_string(i) + ".png";
    role.desc = "Role " + std::to_string(i) + " of the demo story";
    role.gender = 1;
    role.id = 101 + i;
    role.name = "Role " + std::to_string(i);
    auto& user = item.script_room_user_info;
    user.age = i;
    user.avatar = std::string(kDemoPicture) + "user_" + std::to_string(i) + ".png";
    user.gender = 1;
    user.id = 10001 + i;
    user.level = i;
    user.nickname = "player" + std::to_string(i);
    return item;
}

} // namespace

GameInfo MakeDemoGameInfo(std::string_view bundleName) {
    GameInfo g;
    g.room_id = "20001";
    g.is_share = false;
    g.is_encrypt = false;
    g.game_addr = kDemoGameAddr;
    g.seq = 3;
    // Needs room_id to be set already; gives "im_20001".
    g.im_group_id = "im_" + g.room_id;
    g.owner_id = 10001;
    g.script_info = DemoScriptInfo();
    // Must follow the script_info assignment, whose need_player is the loop's bound.
    for (int i = 0; i < g.script_info.need_player; ++i) g.role_list.push_back(DemoRole(i));
    ScriptRoomUserModel dm;
    dm.id = 10001;
    dm.age = 10;
    dm.level = 10;
    dm.gender = 1;
    dm.is_dm = true;
    dm.avatar = std::string(kDemoPicture) + "dm.png";
    dm.nickname = "dm";
    g.host = dm;
    g.bundlePath = DemoBundlePath(bundleName);
    g.myUid = "10001";
    g.play_record_detail_id = "record_20001";
    return g;
}

std::string MessageInfo::GetApiGameInfoDemo(std::string_view bundleName) {
    return Envelope(1, "发送成功", ToJson(MakeDemoGameInfo(bundleName)));
}

std::string MessageInfo::GetApiUserVoiceListenerDemo(int talkUsers) {
    SpeakerInfo info;
    // With 3 users the volumes are 20, 21 and 22, adding 63 to the total. Ids start at 10002, so
    // the demo's own user 10001 is not among the speakers. Zero or a negative count leaves the
    // list empty.
    for (int i = 0; i < talkUsers; ++i) {
        info.speakers.push_back({10002 + i, 20 + i, i, kDemoChannel});
        info.totalVolume += 20 + i;
    }
    return Envelope(1, "接收成功", ToJson(info));
}

std::string MessageInfo::GetApiGroupTextMsg(std::string_view paramJsonStr) {
    Json param = ParseObject(paramJsonStr, "GetApiGroupTextMsg");
    std::optional<std::string> text = ReadString(param, "msg", "GetApiGroupTextMsg");
    OrderedJson message = OrderedJson::object();
    message["sender_id"] = 10086;
    message["sender_face_url"] = std::string(kDemoPicture) + "sender.png";
    message["sender_name"] = "玩家-" + std::to_string(RandomInt(1, 199));
    message["timestamp"] = LocalTimestamp();
    // Without a `msg` the key is still written, as null, so the message has the same keys either
    // way.
    message["text"] = text ? OrderedJson(*text) : OrderedJson(nullptr);
    return Envelope(1, "接收成功", message.dump());
}

std::string MessageInfo::GetApiChooseImageDemo(std::string_view paramJsonStr) {
    Json param = ParseObject(paramJsonStr, "GetApiChooseImageDemo");
    auto it = param.find("maxCount");
    // A number with a fraction part in its text, such as 3.0, is a float to the parser and is
    // refused like a missing key.
    if (it == param.end() || !it->is_number_integer())
        throw std::invalid_argument("GetApiChooseImageDemo: 'maxCount' must be a whole number");
    int64_t maxCount = it->get<int64_t>();
    // A script's slip must not build a text of millions of addresses.
    if (maxCount > kMaxDemoPictures)
        throw std::invalid_argument("GetApiChooseImageDemo: 'maxCount' " + std::to_string(maxCount) +
                                    " is above the simulation's limit of " + std::to_string(kMaxDemoPictures));
    Core::Logger::Log("maxCount: {0}, type: {1}", maxCount, "Int64");
    std::string data;
    // The comma goes before each item except the first, so none trails. A count of zero or less
    // gives empty data, still with code 1.
    for (int64_t i = 0; i < maxCount; ++i) {
        if (i > 0) data += ",";
        data += std::string(kDemoPicture) + "upload_" + std::to_string(i) + ".png";
    }
    return Envelope(1, "上传成功", data);
}

std::string MessageInfo::GetApiSharePicDemo(std::string_view /*paramJsonStr*/) {
    switch (RandomInt(1, 3)) {
    case 1: return Envelope(1, "分享成功", "");
    case 2: return Envelope(2, "未安装应用", "");
    default: return Envelope(0, "分享失败", "");
    }
}

std::string MessageInfo::GetApiHttpRequest(std::string_view paramJsonStr) {
    Json param = ParseObject(paramJsonStr, "GetApiHttpRequest");
    // A missing requestId is no error; msg is then null.
    std::optional<std::string> requestId = ReadString(param, "requestId", "GetApiHttpRequest");
    int code = RandomInt(1, 3) == 1 ? 0 : 1;
    return Envelope(code, requestId, "{}");
}

std::string MessageInfo::GetApiGetIp(std::string_view /*paramJsonStr*/) {
    return Envelope(1, "模拟获取ip成功", "http://192.168.1.100:8080/");
}

} // namespace VFramework::Bridge
