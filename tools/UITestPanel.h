#pragma once
// The developer panel that starts a story without a host: it sits beside a
// UIPanel in the start scene, is shown only in simulation mode, and its Play
// and Local buttons build the simulated game information from its inputs
// and hand it to the bridge as the host's reply (SimulatedStart). The
// player's `--story`/`--bundle` drive the same code through Start*().
#include "engine/core/Component.h"
#include "engine/ui/UIObjects.h"
#include "launcher/SimulatedStart.h"
#include "tools/ScriptTestInfo.h"

#include <string>
#include <vector>

namespace Engine::UI {
class Controller;
}

namespace VFramework::Tools {

class UITestPanel : public Engine::Cloneable<UITestPanel, Engine::Behaviour> {
public:
    UITestPanel() = default;

    Engine::UI::UIRef<Engine::UI::UIComponent> view;
    Engine::UI::UIRef<Engine::UI::UITextInput> playerNum, roleId, roomId;
    Engine::UI::Controller* showCtrl = nullptr;   // "c1" of the root
    Engine::UI::Controller* switchCtrl = nullptr; // "button" of "btn_switch"
    Engine::UI::UIRef<Engine::UI::UIComboBox> scriptNameCombo;
    std::string _curRoleID, _curRoomID;
    int _playerNum = 0, _scriptNameIndex = 0, _dmIndex = 0;
    std::vector<ScriptTestInfo> infoList;

    void Awake() override;
    void Start() override;

    // The buttons' handlers; false (logged) when an input is bad and
    // nothing was sent.
    bool OnClickPlay();
    bool OnClickLocal();
    void OnClickExplain();

    // A start asked for from outside (the player's command line): the
    // request fills the panel's inputs, then the Play or Local handler runs.
    // A bundle name without a story row enters directly.
    // An address given on the command line replaces the row's.
    bool StartRequested(const SimulatedStart& request, bool addrGiven);

    // The panel on the scene object "UITestPanel", or null.
    static UITestPanel* Current();
    // Registers the class for scenes ("UITestPanel").
    static void RegisterType();

private:
    bool FindUI();
    void FillStories();
    bool Enter(const SimulatedStart& start);
    bool setUp_ = false;
    std::string addrOverride_;
};

} // namespace VFramework::Tools
