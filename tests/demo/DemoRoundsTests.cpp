// The demo's rounds against its real game server, with a stand-in stage that
// notes every call: what the server says reaches the stage and the HUD, the
// vote travels from the HUD's button to the server, and the game closes.
#include "tests/demo/DemoFixture.h"

using namespace Parlor::Testing;

namespace {

const char* kStagePath = "Assets/GameRes/MainModules/LuaSrc/Game/Stage.lua.txt";

// Ready at once; the finale ends at once.
const char* kStage = R"lua(
local Stage = {}
local function note(fmt, ...) print("[stage] " .. string.format(fmt, ...)) end
function Stage.Setup(info, onReady) note("Setup %d roles", #info.role_list); onReady() end
function Stage.Speak(role, on) note("Speak %s %s", role, tostring(on)) end
function Stage.SetOffline(role, b) note("SetOffline %s %s", role, tostring(b)) end
function Stage.SetRoleState(role, state) note("SetRoleState %s %d", role, state) end
function Stage.PlayVoice(role, line) note("PlayVoice %s %s", role, line) end
function Stage.PlaySfx(name) note("PlaySfx %s", name) end
function Stage.Tick() end
function Stage.Finale(onDone) note("Finale"); onDone() end
return Stage
)lua";

class DemoRounds : public DemoFixture {
protected:
    void SetUp() override {
        DemoFixture::SetUp();
        PackStory(SourceDir() / "demo/story", {{kStagePath, kStage}});
    }
    // The lines in this order, each after the one before.
    void ExpectInOrder(const std::string& log, const std::vector<std::string>& lines) {
        size_t at = 0;
        for (auto& line : lines) {
            size_t found = Find(log, line, at);
            ASSERT_NE(found, std::string::npos)
                << "missing, or out of order: " << line << " (the logs are kept in " << temp.string() << ")";
            at = found + line.size();
        }
    }
};

TEST_F(DemoRounds, TheServerDrivesTheStageAndTheVoteTravelsFromTheHud) {
    DemoServer server(temp, {"--rounds", "2", "--discussion", "3", "--vote", "4", "--reveal", "1", "--tick", "0.4"});
    ASSERT_GT(server.port(), 0) << server.Output();
    std::string log;
    ASSERT_EQ(Play(server, {"--no-render"}, log), 0) << log;
    // The greeting typed into the HUD goes to the group chat and to the server,
    // whose echo may come before or after the first round begins.
    ExpectInOrder(log, {"connected to the game server", "HUD: send \"大家好", "group message from 玩家-"});
    ExpectInOrder(log, {"HUD: send \"大家好", "chat from seat 1: 大家好"});
    ExpectInOrder(log,
                  {"HUD: chat panel shown", "[stage] Setup 9 roles", "[stage] Speak 101 true",
                   "[stage] PlayVoice 101 welcome_zh", "[stage] Speak 101 false", "HUD: send \"大家好",
                   // Round 1: speakers in turn, a seat away and back, a mark.
                   "round 1 of 2: discussion", "[stage] Speak 101 true", "[stage] SetOffline 105 true",
                   "[stage] Speak 101 false", "[stage] Speak 102 true", "[stage] SetRoleState 101 1",
                   "[stage] SetOffline 105 false", "round 1 of 2: vote", "HUD: vote dialog shown",
                   "HUD: vote for role 105", "[stage] PlaySfx click", "HUD: vote dialog hidden", "reveal: role 105",
                   "[stage] PlayVoice 105 accuse_en", "[stage] PlaySfx knock", "[stage] SetRoleState 105 2",
                   // Round 2 ends the game: the finale, then the close.
                   "round 2 of 2: vote", "HUD: vote for role 109", "[stage] PlayVoice 109 accuse_zh",
                   "[stage] SetRoleState 109 3", "[stage] PlayVoice 101 farewell_en", "[stage] Finale",
                   "closing the game", "HUD: chat panel hidden"});
    EXPECT_EQ(log.find("[Exception]"), std::string::npos) << "see " << temp.string();
    std::string said = server.Output();
    // One player, so each vote ends its phase early.
    ExpectInOrder(said, {"VOTE round=1 player=1 role=105", "TALLY round=1 role=105 votes={\"105\": 1} voters=1/1",
                         "VOTE round=2 player=1 role=109", "TALLY round=2 role=109 votes={\"109\": 1} voters=1/1"});
}

TEST_F(DemoRounds, AServerThatGoesAwayEndsTheEveningCleanly) {
    DemoServer server(temp, {"--rounds", "1", "--discussion", "60"});
    ASSERT_GT(server.port(), 0) << server.Output();
    std::thread stop([&] {
        // Once the discussion has begun.
        for (int i = 0; i < 800; ++i) {
            if (ReadText(temp / "player.log").find("round 1 of 1: discussion") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        server.Stop();
    });
    std::string log;
    int rc = Play(server, {"--no-render"}, log);
    stop.join();
    ASSERT_EQ(rc, 0) << log;
    ExpectInOrder(log, {"round 1 of 1: discussion", "[demo] the game server ", "[stage] Finale", "closing the game"});
}

} // namespace
