// The test panel end to end in the headless engine: the shipped panel
// package and story rows, clicks injected at the buttons, the game
// information the bridge hands to the launcher, and the panel shown again
// once the game closes.
#include "../launcher/LauncherFixture.h"
#include "bridge/MessageInfo.h"
#include "engine/core/Input.h"
#include "engine/core/Screen.h"
#include "engine/core/StoredSettings.h"
#include "engine/ui/Controller.h"
#include "engine/ui/UIPanel.h"
#include "engine/ui/UIRoot.h"
#include "tools/UITestPanel.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace Parlor::Testing {
namespace {

using Engine::StoredSettings;
using VFramework::Tools::UITestPanel;
using namespace Engine::UI;

// Boots the engine on copies of the shipped panel files and works the panel through injected
// clicks. SetUp only prepares the files; a test must call Boot before it uses Child, Type or
// Click, as these need the panel. Sent then reads what reached the launcher.
class UITestPanelTest : public LauncherFixture {
protected:
    void SetUp() override {
        // Checked before anything else, because building a path from a null pointer is undefined.
        const char* source = std::getenv("PARLOR_SOURCE_DIR");
        ASSERT_NE(source, nullptr) << "run through ctest";
        LauncherFixture::SetUp();
        // The engine stays down while the files and the start-up hook are put in place; Boot
        // starts it again so that it picks them up.
        Engine::Runtime::Shutdown();
        std::filesystem::create_directories(data() / "ui");
        // Replaces a file the base fixture may have put there. copy_file throws on failure, for
        // example when the target folder is missing, which stops the test.
        auto copy = [&](const char* rel) {
            std::filesystem::copy_file(std::filesystem::path(source) / "data" / rel, data() / rel,
                                       std::filesystem::copy_options::overwrite_existing);
        };
        copy("ui/Main_View.ui.json");
        copy("resources/TestStories.json");
        copy("scenes/Start.scene.json");
        // Added before Boot, so the panel's type is registered during the start that Boot
        // triggers.
        Engine::Runtime::AddStartupHook(Engine::StartupPhase::AfterAppStart, UITestPanel::RegisterType);
    }
    // Starts the engine on the start scene and runs the panel's first frame.
    void Boot(bool simulation = true) {
        // Opened before the restart so that start-up messages can be printed if the panel does not
        // come up.
        LogCapture log;
        Restart(true);
        // Click converts coordinates with a fixed height of 720, so the two must be changed
        // together.
        Engine::Screen::SetSize(1280, 720);
        // Set after the restart and before the first frame, which is when the panel decides
        // whether to show itself.
        VFramework::Bridge::NativeBridge::isSimulationMode = simulation;
        Step();
        panel = UITestPanel::Current();
        std::string lines;
        for (auto& l : log.lines) lines += l.message + "\n";
        // A failed ASSERT leaves only this helper, so tests wrap Boot in ASSERT_NO_FATAL_FAILURE
        // to stop as well.
        ASSERT_NE(panel, nullptr) << lines;
        ASSERT_TRUE(panel->view) << "the panel found its UI\n" << lines;
    }
    UIObject* Child(const char* name) const { return panel->view->GetChildByPath(std::string("popup.") + name); }
    void Type(const char* input, const std::string& text) {
        // The cast gives null both for a missing child and for one that is not a text input, and
        // the ASSERT catches either.
        auto* in = dynamic_cast<UITextInput*>(Child(input));
        ASSERT_NE(in, nullptr) << input;
        in->SetText(text);
    }
    void Click(const char* button) {
        UIObject* b = Child(button);
        ASSERT_NE(b, nullptr) << button;
        float gx = 0, gy = 0;
        b->LocalToGlobal(b->width / 2, b->height / 2, gx, gy);
        // UI coordinates count down from the top and the mouse counts up from the bottom. A button
        // centre at y 100 is injected at 620.
        Engine::Input::InjectMouseMove({gx, 720 - gy});
        Engine::Input::InjectMouseButton(0, true);
        // Press and release each get a frame of their own, so the button sees both changes.
        Step();
        Engine::Input::InjectMouseButton(0, false);
        Step();
    }
    // The record the launcher was handed, or null when nothing came.
    nlohmann::json Sent() {
        // The nullptr becomes a JSON null, which callers test with is_null() or is_object().
        if (!launcher() || launcher()->gameInfo.empty()) return nullptr;
        auto envelope = nlohmann::json::parse(launcher()->gameInfo);
        EXPECT_EQ(envelope["code"], 1);
        EXPECT_EQ(envelope["msg"], "发送成功");
        auto& d = envelope["data"];
        // The data may be the record itself or a string holding it as JSON, in which case it is
        // parsed a second time.
        return d.is_string() ? nlohmann::json::parse(d.get<std::string>()) : d;
    }
    UITestPanel* panel = nullptr;
};

// Follows one whole round: type the inputs, play, compare the record with the demo data, check the
// stored settings, then close the game.
TEST_F(UITestPanelTest, PlaySavesTheInputsAndStartsTheChosenStory) {
    ASSERT_NO_FATAL_FAILURE(Boot());
    EXPECT_TRUE(panel->view->visible && panel->view->onStage());
    ASSERT_EQ(panel->infoList.size(), 7u);
    EXPECT_EQ(panel->scriptNameCombo->items.front(), "午夜来客");
    Type("roleId", "123");
    Type("roomId", "77");
    Type("playerNum", "3");
    panel->scriptNameCombo->SetSelectedIndex(0); // a story with a game master
    // Capture starts after Boot, so only messages from the click count.
    LogCapture log;
    Click("btn_play");
    nlohmann::json info = Sent();
    ASSERT_TRUE(info.is_object()) << "the panel sent the game information";
    EXPECT_EQ(info["myUid"], "100023");
    // The room typed as 77 appears twice, with the r_ prefix as the room and bare as the record
    // id.
    EXPECT_EQ(info["room_id"], "r_77");
    EXPECT_EQ(info["play_record_detail_id"], "77");
    EXPECT_EQ(info["game_addr"], "127.0.0.1:9527");
    EXPECT_EQ(info["script_info"]["name"], "午夜来客");
    EXPECT_FALSE(info["host"].is_null()) << "switch index 0 keeps the master";
    auto demo = nlohmann::json::parse(VFramework::Bridge::ToJson(VFramework::Bridge::MakeDemoGameInfo("demo")));
    ASSERT_EQ(info["role_list"].size(), 3u) << "three players, the master's seat removed";
    // The demo's first seat is the master's and is left out, so the record's seats 0 to 2 must
    // equal the demo's seats 1 to 3.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(info["role_list"][i], demo["role_list"][i + 1]);
    EXPECT_TRUE(log.Contains("demo") && log.Contains("True"));
    EXPECT_FALSE(panel->view->visible) << "the panel hides to play";

    EXPECT_EQ(StoredSettings::GetString("_curRoleID"), "123");
    EXPECT_EQ(StoredSettings::GetString("_curRoomID"), "77");
    EXPECT_EQ(StoredSettings::GetInt("_playerNum"), 3);
    EXPECT_EQ(StoredSettings::GetInt("_scriptNameIndex"), 0);
    EXPECT_EQ(StoredSettings::GetInt("_dmIndex"), 0);

    // Stands in for the game closing, which must bring the hidden panel back.
    launcher()->Release();
    EXPECT_TRUE(panel->view && panel->view->visible) << "shown again once the game closes";
}

// Starts from stored settings and types nothing, so the record can only come from the restored
// values.
TEST_F(UITestPanelTest, SettingsAreRestoredAndSwitchIndexOneClearsTheHost) {
    StoredSettings::SetString("_curRoleID", "5");
    StoredSettings::SetString("_curRoomID", "9");
    StoredSettings::SetInt("_playerNum", 2);
    StoredSettings::SetInt("_scriptNameIndex", 1);
    StoredSettings::SetInt("_dmIndex", 1);
    // Stored before Boot, because the panel fills its inputs from these keys as it starts.
    StoredSettings::Save();
    ASSERT_NO_FATAL_FAILURE(Boot());
    EXPECT_EQ(dynamic_cast<UITextInput*>(Child("roleId"))->text(), "5");
    EXPECT_EQ(dynamic_cast<UITextInput*>(Child("playerNum"))->text(), "2");
    EXPECT_EQ(panel->scriptNameCombo->selectedIndex(), 1);
    EXPECT_EQ(panel->switchCtrl->selectedIndex(), 1);
    EXPECT_EQ(panel->showCtrl->selectedIndex(), 1);
    // The button switches showCtrl between pages 1 and 2, so a second click returns to the first.
    Click("btn_explain");
    EXPECT_EQ(panel->showCtrl->selectedIndex(), 2);
    Click("btn_explain");
    EXPECT_EQ(panel->showCtrl->selectedIndex(), 1);
    // Row 1 has a game master, but the switch is at 1.
    Click("btn_play");
    nlohmann::json info = Sent();
    ASSERT_TRUE(info.is_object());
    EXPECT_TRUE(info["host"].is_null());
    EXPECT_EQ(info["myUid"], "10005");
    EXPECT_EQ(info["role_list"].size(), 2u);
}

// The local button overrides the inputs: four players are typed and the story has a master, yet
// one role and no host are sent, with an empty address.
TEST_F(UITestPanelTest, LocalStartsOneRoleWithoutAServer) {
    ASSERT_NO_FATAL_FAILURE(Boot());
    panel->scriptNameCombo->SetSelectedIndex(0);
    Type("playerNum", "4");
    Click("btn_local");
    nlohmann::json info = Sent();
    ASSERT_TRUE(info.is_object());
    EXPECT_EQ(info["role_list"].size(), 1u);
    EXPECT_TRUE(info["host"].is_null());
    EXPECT_EQ(info["game_addr"], "");
    std::string room = info["room_id"];
    // The room id is digits only here, without the r_ prefix that play adds, so it can be parsed
    // as a number below.
    EXPECT_TRUE(!room.empty() && room.find_first_not_of("0123456789") == std::string::npos) << room;
    EXPECT_GT(std::stoll(room), 1700000000LL);
}

// Each row spoils one input and keeps the others valid, so the logged text shows which check
// stopped the click.
TEST_F(UITestPanelTest, BadInputLogsAndSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(Boot());
    struct Case {
        const char* players;
        const char* role;
        int story;
        const char* logged;
    };
    for (const Case& c : {Case{"abc", "1", 0, "player number 'abc'"}, Case{"", "1", 0, "player number ''"},
                          Case{"5000", "1", 0, "player number '5000' is not a whole number from 0 to 1000"},
                          Case{"2", "x1", 0, "role id 'x1'"}, Case{"2", "1", -1, "story index -1"}}) {
        Type("playerNum", c.players);
        Type("roleId", c.role);
        panel->scriptNameCombo->SetSelectedIndex(c.story);
        // A new capture per row keeps an earlier row's message from satisfying this one.
        LogCapture log;
        Click("btn_play");
        EXPECT_TRUE(log.Contains(c.logged)) << c.logged;
        EXPECT_TRUE(Sent().is_null()) << c.logged;
        EXPECT_TRUE(panel->view->visible) << c.logged;
    }
    // The last two rows have a valid player number, so it must not be stored until role and story
    // have passed too.
    EXPECT_FALSE(StoredSettings::HasKey("_playerNum")) << "a stopped click stores nothing";
}

// Boot still requires the view to exist; outside simulation mode it is built but kept invisible.
TEST_F(UITestPanelTest, HiddenOutsideSimulationMode) {
    ASSERT_NO_FATAL_FAILURE(Boot(false));
    EXPECT_FALSE(panel->view->visible);
}

} // namespace
} // namespace Parlor::Testing
