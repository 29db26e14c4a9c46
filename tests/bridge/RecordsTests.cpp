/*
 * Checks the bridge's records as JSON text and the simulated replies built from them. Plain
 * records are written, read back and compared by keys, value kinds and logged errors. Reply tests
 * call a producer, read its envelope and, where data is JSON text, parse that a second time. Bad
 * input has two outcomes that must stay apart: reading a record logs an error and keeps defaults,
 * while a producer throws std::invalid_argument.
 */
#include "bridge/BridgeSettings.h"
#include "bridge/GameInfo.h"
#include "bridge/MessageInfo.h"
#include "engine/core/Application.h"
#include "support/EngineFixture.h"

#include <filesystem>
#include <set>

using namespace VFramework::Bridge;
using Json = nlohmann::json;

namespace {

class RecordsTest : public Parlor::Testing::EngineFixture {};

// Lists the top-level keys in the order of the text; keys of nested objects are not included. The
// ordered type is needed because plain Json sorts its keys, which would hide a wrong order.
std::vector<std::string> KeysOf(const std::string& text) {
    std::vector<std::string> keys;
    OrderedJson j = OrderedJson::parse(text);
    for (auto& [k, v] : j.items()) keys.push_back(k);
    return keys;
}

using Keys = std::vector<std::string>;

TEST_F(RecordsTest, EveryRecordWritesExactlyItsKeysInOrder) {
    // Default records are enough: unset and empty fields must still be written, so a missing key
    // fails the comparison just as a misplaced one does.
    EXPECT_EQ(KeysOf(ToJson(MessageInfo{})), Keys({"code", "msg", "data"}));
    EXPECT_EQ(KeysOf(ToJson(GameInfo{})),
              Keys({"room_id", "is_share", "is_encrypt", "game_addr", "seq", "im_group_id", "owner_id", "script_info",
                    "host", "role_list", "user_list", "bundlePath", "myUid", "play_record_detail_id"}));
    Keys script = KeysOf(ToJson(ScriptInfo{}));
    EXPECT_EQ(script.size(), 23u);
    EXPECT_EQ(script, Keys({"authors",
                            "background",
                            "cover",
                            "currency",
                            "desc",
                            "duration",
                            "game_addr",
                            "id",
                            "level",
                            "name",
                            "need_player",
                            "pay_type",
                            "rating",
                            "resource",
                            "resource_md5",
                            "share_price",
                            "share_underlined_price",
                            "standard_price",
                            "standard_underlined_price",
                            "summary",
                            "theme",
                            "type",
                            "video"}));
    EXPECT_EQ(KeysOf(ToJson(VideoInfo{})), Keys({"url", "sort"}));
    EXPECT_EQ(KeysOf(ToJson(ScriptRoleItemModel{})), Keys({"script_role_detail", "script_room_user_info"}));
    EXPECT_EQ(KeysOf(ToJson(ScriptRoomRoleModel{})), Keys({"avatar", "desc", "gender", "id", "name"}));
    EXPECT_EQ(KeysOf(ToJson(ScriptRoomUserModel{})), Keys({"age", "avatar", "gender", "id", "is_exchange", "is_dm",
                                                           "is_owner", "is_played", "is_ready", "level", "nickname"}));
    EXPECT_EQ(KeysOf(ToJson(SpeakerInfo{})), Keys({"speakers", "totalVolume"}));
    EXPECT_EQ(KeysOf(ToJson(Speaker{})), Keys({"uid", "volume", "vad", "channelId"}));
    EXPECT_EQ(KeysOf(ToJson(SharePicMode{})), Keys({"title", "desc", "path"}));
    EXPECT_EQ(ToJson(ChooseImageMode{3, false, true}), R"({"maxCount":3,"isSingle":false,"isShowLoading":true})");
}

TEST_F(RecordsTest, ValuesKeepTheirJsonKinds) {
    GameInfo g;
    // 1099511627776 does not fit in 32 bits, and its low 32 bits are all zero, so a narrowing on
    // the way would show up as 0.
    g.seq = 1LL << 40;
    g.script_info.authors = {"a", "b"};
    g.script_info.video = {{"u", 2}};
    Json j = Json::parse(ToJson(g));
    EXPECT_TRUE(j["host"].is_null()) << "no game master: null";
    EXPECT_EQ(j["seq"].get<int64_t>(), 1LL << 40);
    EXPECT_TRUE(j["is_share"].is_boolean());
    EXPECT_EQ(j["script_info"]["authors"], Json::array({"a", "b"}));
    EXPECT_EQ(j["script_info"]["video"][0]["sort"], 2);
    // A list with no entries is written as an empty array, not as null.
    EXPECT_TRUE(j["user_list"].is_array());
    MessageInfo none; // msg not set: null
    // msg can be unset and then reads as null, while data is a plain string and starts out empty.
    EXPECT_EQ(ToJson(none), R"({"code":0,"msg":null,"data":""})");
}

TEST_F(RecordsTest, ReadingFillsFieldsByName) {
    GameInfo g = MakeDemoGameInfo("x.bundle");
    GameInfo back = FromJson<GameInfo>(ToJson(g));
    // Comparing the two texts covers each written field at once. The error count below makes sure
    // no field was refused and merely happened to equal its default.
    EXPECT_EQ(ToJson(back), ToJson(g)) << "a round trip keeps every field";
    EXPECT_EQ(log.CountOf(Engine::LogType::Error), 0);

    // Missing keys keep their defaults, unknown keys are ignored.
    MessageInfo partial;
    // Neither the missing keys nor the unknown one counts as a failure, so the result is still
    // true.
    EXPECT_TRUE(FromJsonOverwrite(R"({"code":1,"extra":[1,2]})", partial));
    EXPECT_EQ(partial.code, 1);
    EXPECT_FALSE(partial.msg.has_value());
    EXPECT_EQ(partial.data, "");

    // Null is a legal value for a field that may be unset, and it leaves the host empty.
    GameInfo withNullHost = FromJson<GameInfo>(R"({"host":null,"room_id":"r"})");
    EXPECT_FALSE(withNullHost.host.has_value());
    EXPECT_EQ(withNullHost.room_id, "r");
}

TEST_F(RecordsTest, BadTextsAndWrongTypesAreLoggedAndKeepDefaults) {
    // The number rows show that nothing is converted: "1" is not parsed, 1.5 is not cut to 1, and
    // 4294967296, which is 2 to the power 32, does not wrap to 0 in an int.
    struct Case {
        const char* text;
        const char* logged; // part of the error line
    } cases[] = {
        {"not json", "not valid JSON"},
        {"[1,2]", "MessageInfo should be an object"},
        {R"({"code":"1","data":"d"})", "MessageInfo.code should be a whole number"},
        {R"({"code":1.5,"data":"d"})", "MessageInfo.code should be a whole number"},
        {R"({"code":4294967296,"data":"d"})", "MessageInfo.code should be a whole number"},
        {R"({"code":1,"data":{"x":1}})", "MessageInfo.data should be a string"},
        {R"({"code":1,"msg":true,"data":"d"})", "MessageInfo.msg should be a string"},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so a match can't come from the error of an earlier one.
        log.lines.clear();
        MessageInfo info;
        // One bad field makes the result false even when the others were read, so false does not
        // mean the record is untouched.
        EXPECT_FALSE(FromJsonOverwrite(c.text, info)) << c.text;
        EXPECT_TRUE(log.Contains(c.logged)) << c.text;
        EXPECT_EQ(log.lines.back().type, Engine::LogType::Error);
        // Rows with an unreadable code or text keep 0. The rows where only data or msg is wrong
        // have already taken 1.
        EXPECT_TRUE(info.code == 0 || info.code == 1) << "only readable fields change: " << c.text;
    }
    // Deep errors name their path; the good parts are read.
    GameInfo g = FromJson<GameInfo>(R"({"room_id":"r","role_list":[{"script_role_detail":{"id":"7"}}]})");
    EXPECT_TRUE(log.Contains("GameInfo.role_list[0].script_role_detail.id should be a whole number"));
    EXPECT_EQ(g.room_id, "r");
    // The list entry is kept although a field inside it failed, and that field stays 0.
    ASSERT_EQ(g.role_list.size(), 1u);
    EXPECT_EQ(g.role_list[0].script_role_detail.id, 0);
}

TEST_F(RecordsTest, SimulatedGameInformation) {
    MessageInfo envelope = FromJson<MessageInfo>(MessageInfo::GetApiGameInfoDemo("story.bundle"));
    EXPECT_EQ(envelope.code, int(CallBackStatus::SUCCESS));
    EXPECT_EQ(envelope.msg, "发送成功");
    Json data = Json::parse(envelope.data);
    // Counted on the raw JSON, since reading into the record would ignore an extra key and fill in
    // a missing one.
    EXPECT_EQ(data["script_info"].size(), 23u);
    GameInfo g = FromJson<GameInfo>(envelope.data);
    EXPECT_FALSE(g.is_share);
    EXPECT_FALSE(g.is_encrypt);
    EXPECT_EQ(g.seq, 3);
    EXPECT_TRUE(g.user_list.empty());
    // The group id is built around the room id, so the two must change together.
    EXPECT_NE(g.im_group_id.find(g.room_id), std::string::npos);
    EXPECT_EQ(g.game_addr, g.script_info.game_addr);
    EXPECT_NE(g.game_addr.find(':'), std::string::npos);
    const ScriptInfo& s = g.script_info;
    EXPECT_EQ(s.authors.size(), 1u);
    EXPECT_EQ(s.id.size(), 24u);
    EXPECT_EQ(s.id.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Both tuples must list the fields in the same order: need_player is the 9, which agrees with
    // the nine roles checked below.
    EXPECT_EQ(std::tuple(s.duration, s.level, s.need_player, s.pay_type, s.rating, s.theme, s.type),
              std::tuple(3, 1, 9, 3, 0, 1, 0));
    EXPECT_EQ(s.resource, "");
    EXPECT_EQ(s.resource_md5, "");
    EXPECT_EQ(s.summary, "");
    ASSERT_EQ(s.video.size(), 6u);
    // Sort numbers start at 1 while the index starts at 0, so the last video, at index 5, has 6.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s.video[size_t(i)].sort, i + 1);

    ASSERT_EQ(g.role_list.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        const auto& role = g.role_list[size_t(i)].script_role_detail;
        const auto& user = g.role_list[size_t(i)].script_room_user_info;
        std::string n = std::to_string(i);
        // Role ids run from 101 to 109 and user ids from 10001 to 10009. The index also appears in
        // the names and serves as age and level.
        EXPECT_EQ(role.id, 101 + i);
        EXPECT_EQ(role.gender, 1);
        EXPECT_NE(role.name.find(n), std::string::npos);
        EXPECT_NE(role.desc.find(n), std::string::npos);
        EXPECT_EQ(std::tuple(user.id, user.age, user.level, user.gender), std::tuple(10001 + i, i, i, 1));
        EXPECT_FALSE(user.is_exchange || user.is_dm || user.is_owner || user.is_played || user.is_ready);
        EXPECT_NE(user.nickname.find(n), std::string::npos);
    }
    ASSERT_TRUE(g.host.has_value());
    // The game master has the same id as the first player in the list, so code must tell them
    // apart by is_dm, not by id.
    EXPECT_EQ(std::tuple(g.host->id, g.host->age, g.host->level, g.host->gender), std::tuple(10001, 10, 10, 1));
    EXPECT_TRUE(g.host->is_dm);
    EXPECT_FALSE(g.host->is_exchange || g.host->is_owner || g.host->is_played || g.host->is_ready);
    EXPECT_EQ(g.host->nickname, "dm");
}

TEST_F(RecordsTest, SimulatedBundlePathDependsOnEditorOrPlayer) {
    namespace fs = std::filesystem;
    // The provider names the platform folder. It stays set through the player case below, whose
    // path has no such folder, which shows that only the editor path uses it.
    BridgeSettings::platformFolderProvider = [] { return std::string("Windows"); };
    Engine::Application::SetPlatform(Engine::RuntimePlatform::WindowsEditor);
    const fs::path persistent = Engine::Application::persistentDataPath();
    EXPECT_EQ(MakeDemoGameInfo("a.bundle").bundlePath, (persistent / "bundles/Windows/a.bundle").string());
    Engine::Application::SetPlatform(Engine::RuntimePlatform::WindowsPlayer);
    EXPECT_EQ(MakeDemoGameInfo("a.bundle").bundlePath, (persistent / "bundles/a.bundle").string());
    // The provider is shared by the whole process and would reach later tests if left set. Without
    // it the editor path falls back to the platform's name, LinuxEditor.
    BridgeSettings::platformFolderProvider = nullptr;
    Engine::Application::SetPlatform(Engine::RuntimePlatform::LinuxEditor);
    EXPECT_EQ(MakeDemoGameInfo("a.bundle").bundlePath, (persistent / "bundles/LinuxEditor/a.bundle").string());
}

TEST_F(RecordsTest, SimulatedSpeakerReports) {
    for (int n : {0, 1, 3}) {
        MessageInfo envelope = FromJson<MessageInfo>(MessageInfo::GetApiUserVoiceListenerDemo(n));
        EXPECT_EQ(envelope.code, 1);
        EXPECT_EQ(envelope.msg, "接收成功");
        Json data = Json::parse(envelope.data);
        // Checked on the raw JSON, because after reading into the record a null and an empty array
        // could look the same.
        ASSERT_TRUE(data["speakers"].is_array()) << "an empty list is still an array";
        SpeakerInfo info = FromJson<SpeakerInfo>(envelope.data);
        ASSERT_EQ(int(info.speakers.size()), n);
        int total = 0;
        for (int i = 0; i < n; ++i) {
            const Speaker& s = info.speakers[size_t(i)];
            // For n = 3 the ids are 10002 to 10004, the volumes 20, 21 and 22, and vad 0 to 2. The
            // total must then be 63, and with no speakers it is 0.
            EXPECT_EQ(std::tuple(s.uid, s.volume, s.vad), std::tuple(10002 + i, 20 + i, i));
            EXPECT_FALSE(s.channelId.empty());
            EXPECT_EQ(s.channelId, info.speakers[0].channelId);
            total += s.volume;
        }
        EXPECT_EQ(info.totalVolume, total);
    }
}

TEST_F(RecordsTest, SimulatedGroupTextMessage) {
    // The braces in the text must come through untouched: a player's message is not a format
    // string.
    MessageInfo envelope = FromJson<MessageInfo>(MessageInfo::GetApiGroupTextMsg(R"({"msg":"你好 {0}"})"));
    EXPECT_EQ(envelope.code, 1);
    EXPECT_EQ(envelope.msg, "接收成功");
    OrderedJson m = OrderedJson::parse(envelope.data);
    EXPECT_EQ(KeysOf(envelope.data), Keys({"sender_id", "sender_face_url", "sender_name", "timestamp", "text"}));
    EXPECT_EQ(m["text"], "你好 {0}");
    EXPECT_TRUE(m["sender_id"].is_number_integer());
    std::string name = m["sender_name"];
    ASSERT_EQ(name.rfind("玩家-", 0), 0u);
    // The prefix is cut by its length in bytes, not characters; in UTF-8 it has 7 bytes for its 3
    // characters. The check before it makes sure the prefix is there.
    int number = std::stoi(name.substr(std::string("玩家-").size()));
    EXPECT_TRUE(number >= 1 && number <= 199);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The stamp is the local clock read as if it were UTC: in a zone 8 hours ahead it is 28800
    // more than the Unix time. Two seconds of slack cover the time between the two readings.
    EXPECT_NEAR(double(m["timestamp"].get<int64_t>()), double(now + local.tm_gmtoff), 2.0) << "local wall-clock";

    // A missing msg is accepted and gives null, unlike a msg of the wrong type, which throws.
    Json noMsg = Json::parse(FromJson<MessageInfo>(MessageInfo::GetApiGroupTextMsg("{}")).data);
    EXPECT_TRUE(noMsg["text"].is_null());
}

TEST_F(RecordsTest, SimulatedPictureChoice) {
    // Zero and negative counts are valid and give an empty text; they are not refused.
    for (int count : {0, 1, 3, -2}) {
        std::string param = ToJson(ChooseImageMode{count, false, true});
        MessageInfo envelope = FromJson<MessageInfo>(MessageInfo::GetApiChooseImageDemo(param));
        EXPECT_EQ(envelope.code, 1);
        EXPECT_EQ(envelope.msg, "上传成功");
        int commas = int(std::count(envelope.data.begin(), envelope.data.end(), ','));
        if (count <= 0) {
            EXPECT_EQ(envelope.data, "");
        } else {
            // Together with the next check this pins the form: three pictures have two commas
            // between them and none at the end.
            EXPECT_EQ(commas, count - 1);
            EXPECT_NE(envelope.data.back(), ',');
        }
        // The log is not cleared between passes, but the count is part of the line, so each pass
        // looks for its own. The line appears even when no picture is produced.
        EXPECT_TRUE(log.Contains("maxCount: " + std::to_string(count) + ", type: Int64"));
    }
}

TEST_F(RecordsTest, ProducersRejectParametersTheyCannotRead) {
    // The last two are valid JSON, yet fail because these producers need an object to look up
    // their keys.
    const char* bad[] = {"", "not json", "[1]", "\"text\""};
    for (const char* p : bad) {
        EXPECT_THROW(MessageInfo::GetApiGroupTextMsg(p), std::invalid_argument) << p;
        EXPECT_THROW(MessageInfo::GetApiChooseImageDemo(p), std::invalid_argument) << p;
        EXPECT_THROW(MessageInfo::GetApiHttpRequest(p), std::invalid_argument) << p;
    }
    EXPECT_THROW(MessageInfo::GetApiGroupTextMsg(R"({"msg":5})"), std::invalid_argument);
    EXPECT_THROW(MessageInfo::GetApiHttpRequest(R"({"requestId":5})"), std::invalid_argument);
    // maxCount is required, whereas a missing msg or requestId is allowed and becomes null.
    EXPECT_THROW(MessageInfo::GetApiChooseImageDemo("{}"), std::invalid_argument);
    EXPECT_THROW(MessageInfo::GetApiChooseImageDemo(R"({"maxCount":"3"})"), std::invalid_argument);
    EXPECT_THROW(MessageInfo::GetApiChooseImageDemo(R"({"maxCount":2.5})"), std::invalid_argument);
    // This number still fits in a 32-bit int, so a type check would let it pass; the producer
    // needs an upper limit of its own.
    EXPECT_THROW(MessageInfo::GetApiChooseImageDemo(R"({"maxCount":2000000000})"), std::invalid_argument)
        << "a runaway count is refused, not built";
    // The share and address producers do not read theirs.
    EXPECT_NO_THROW(MessageInfo::GetApiSharePicDemo("not json"));
    EXPECT_NO_THROW(MessageInfo::GetApiGetIp("not json"));
}

TEST_F(RecordsTest, RandomRepliesStayWithinTheirCodes) {
    std::set<std::pair<int, std::string>> share;
    std::set<int> http;
    // The sets below must match exactly, so each outcome has to turn up at least once. If the
    // three share outcomes are equally likely, missing one in 300 draws is practically impossible.
    for (int i = 0; i < 300; ++i) {
        MessageInfo s = FromJson<MessageInfo>(MessageInfo::GetApiSharePicDemo(""));
        // Code and text are stored as a pair, so a right code with the wrong text would add a
        // fourth entry and fail.
        share.insert({s.code, s.msg.value_or("")});
        EXPECT_EQ(s.data, "");
        MessageInfo h = FromJson<MessageInfo>(MessageInfo::GetApiHttpRequest(R"({"requestId":"r-7"})"));
        http.insert(h.code);
        // The id comes back whether the simulated request succeeds or fails.
        EXPECT_EQ(h.msg, "r-7");
        EXPECT_EQ(h.data, "{}");
    }
    EXPECT_EQ(share, (std::set<std::pair<int, std::string>>{{0, "分享失败"}, {1, "分享成功"}, {2, "未安装应用"}}));
    EXPECT_EQ(http, (std::set<int>{0, 1}));

    // A missing request id reads as null.
    EXPECT_TRUE(Json::parse(MessageInfo::GetApiHttpRequest("{}"))["msg"].is_null());
}

TEST_F(RecordsTest, SimulatedDeviceAddress) {
    MessageInfo ip = FromJson<MessageInfo>(MessageInfo::GetApiGetIp(""));
    EXPECT_EQ(ip.code, 1);
    EXPECT_EQ(ip.msg, "模拟获取ip成功");
    EXPECT_EQ(ip.data.rfind("http://", 0), 0u);
    EXPECT_EQ(ip.data.back(), '/');
    // Drops the 7 characters of the scheme and the closing slash, 8 in all, and leaves host and
    // port. The two checks above make sure that both ends are there to drop.
    std::string hostPort = ip.data.substr(7, ip.data.size() - 8);
    auto colon = hostPort.find(':');
    ASSERT_NE(colon, std::string::npos);
    EXPECT_GT(std::stoi(hostPort.substr(colon + 1)), 0);
}

} // namespace
