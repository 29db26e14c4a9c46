/*
 * Turns the chosen options into a host-style reply and passes it to the bridge. BuildReply settles
 * the bundle and title, trims the demo record, edits it for the Local or Play flow and wraps it in
 * an envelope; Enter sends the result. Errors go through Fail, which logs the text, fills the
 * optional error and returns false.
 */
#include "launcher/SimulatedStart.h"

#include "bridge/MessageInfo.h"
#include "bridge/NativeBridge.h"
#include "framework/core/Logger.h"
#include "launcher/GameBundleManager.h"

#include <charconv>
#include <chrono>

namespace VFramework {
namespace {

// The whole text must be a number that fits: "12" passes, while "", "12a", " 12" and an
// overflowing value fail.
bool ParseInt(const std::string& text, long long& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// The simulated record with `count` player seats (and the master's seat
// removed when the story has one).
Bridge::GameInfo BuildRecord(int count, bool hasMaster, const std::string& bundleName) {
    Bridge::GameInfo info = Bridge::MakeDemoGameInfo(bundleName);
    // With count 3 and a master, four entries are kept and entry 0 is erased, leaving three
    // players. A shorter demo list is not padded.
    size_t keep = size_t(count) + (hasMaster ? 1 : 0);
    if (info.role_list.size() > keep) info.role_list.resize(keep);
    if (hasMaster && !info.role_list.empty()) info.role_list.erase(info.role_list.begin());
    return info;
}

bool Fail(std::string* error, std::string text) {
    Core::Logger::LogError(text);
    if (error) *error = std::move(text);
    return false;
}

// The table's title of a bundle. A bundle the table lacks gets a row titled
// with its own name, so platforms that look the story up by title (offline,
// Windows) find the bundle that was asked for.
std::string TitleOf(const std::string& bundleName) {
    for (const auto& [title, name] : GameBundleManager::bundleInfoDict)
        if (name == bundleName) return title;
    GameBundleManager::bundleInfoDict[bundleName] = bundleName;
    return bundleName;
}

} // namespace

bool SimulatedStart::BuildReply(std::string& reply, std::string* error) const {
    std::string bundleName = bundle;
    // Must come before both lookups below, which read the bundle table.
    GameBundleManager::Init(false);
    if (bundleName.empty()) {
        bundleName = GameBundleManager::GetStoryNBundleameByScriptName(story);
        if (bundleName.empty()) return Fail(error, "simulated start: no story titled '" + story + "'");
    }
    // A given story is used as the title even when the bundle was also given; in that case the
    // table gets no new row.
    std::string title = story.empty() ? TitleOf(bundleName) : story;
    Bridge::GameInfo info;
    if (local) {
        // Local ignores players, hasMaster and role: two entries are kept and the first is erased,
        // leaving one seat.
        info = BuildRecord(1, true, bundleName);
        info.host.reset();
        auto now = std::chrono::system_clock::now().time_since_epoch();
        info.room_id = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
        info.game_addr.clear();
    } else {
        long long roleId = 0;
        if (players < 0) return Fail(error, "simulated start: the player number must not be negative");
        if (!ParseInt(role, roleId)) return Fail(error, "simulated start: the role id '" + role + "' is not a number");
        Core::Logger::Log(title);
        Core::Logger::Log(bundleName);
        Core::Logger::Log(gameAddr);
        Core::Logger::Log(hasMaster ? "True" : "False");
        info = BuildRecord(players, hasMaster, bundleName);
        // Only the last two digits of the role id count: 7 gives "10007" and 123 gives "100023".
        info.myUid = "1000" + std::to_string(roleId % 100);
        info.play_record_detail_id = room;
        info.room_id = "r_" + room;
        info.game_addr = gameAddr;
        if (!(hasMaster && (dmIndex == 0 || dmIndex == 2))) info.host.reset();
    }
    // Set after both branches, so the title replaces whatever name the demo record carried.
    info.script_info.name = title;
    Bridge::MessageInfo envelope;
    envelope.code = 1;
    envelope.data = Bridge::ToJson(info);
    envelope.msg = "发送成功";
    reply = Bridge::ToJson(envelope);
    return true;
}

bool SimulatedStart::Enter(std::string* error) const {
    std::string reply;
    if (!BuildReply(reply, error)) return false;
    Bridge::NativeBridge* bridge = Bridge::NativeBridge::Instance();
    if (!bridge) return Fail(error, "simulated start: there is no nativeBridge object yet");
    bridge->ApiGameInfo(reply);
    return true;
}

} // namespace VFramework
