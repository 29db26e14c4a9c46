/*
 * Runs a story start panel from its inputs to the bridge. Start binds the widgets, restores the
 * stored inputs and loads the story rows; the Play and Local handlers turn the widgets' state into
 * a SimulatedStart, and Enter builds the reply from it and passes it to the bridge. StartRequested
 * writes an outside request into the same widgets and calls the same handlers, so both routes
 * share one set of checks. The combo box items and infoList are filled in the same order, and a
 * selected index is used directly as a row index.
 */
#include "tools/UITestPanel.h"

#include "bridge/NativeBridge.h"
#include "engine/core/GameObject.h"
#include "engine/core/Resources.h"
#include "engine/core/StoredSettings.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/Controller.h"
#include "engine/ui/UIPanel.h"
#include "framework/core/Logger.h"
#include "launcher/GameBundleManager.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace VFramework::Tools {
namespace {

using namespace Engine::UI;
using Engine::StoredSettings;

// The whole text has to be the number: "12a" fails because parsing ends before the last character,
// and " 5" or "+5" fail because from_chars skips neither spaces nor a plus sign. "-5" passes, so
// callers check the range themselves. A value too large for long long fails through `ec`.
bool ParseDecimal(const std::string& text, long long& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Gives an empty reference for a null parent or a child of another type, so callers test the
// result before using it.
template <class T>
UIRef<T> ChildAs(UIComponent* parent, const char* name) {
    return UIRef<T>(parent ? dynamic_cast<T*>(parent->GetChild(name)) : nullptr);
}

std::string TextOf(const UIRef<UITextInput>& input) { return input ? input->text() : std::string(); }

// The constant false lets a caller log the reason and fail in one return statement.
bool Stop(const std::string& why) {
    Core::Logger::LogError("UITestPanel: " + why);
    return false;
}

} // namespace

void UITestPanel::Awake() {
    Core::Logger::Log("UITestPanel Awake()");
    Engine::DontDestroyOnLoad(gameObject());
}

void UITestPanel::Start() {
    Core::Logger::Log("UITestPanel Start()");
    if (!FindUI()) return;
    view->Center();
    _curRoleID = StoredSettings::GetString("_curRoleID");
    _curRoomID = StoredSettings::GetString("_curRoomID");
    _playerNum = StoredSettings::GetInt("_playerNum");
    _scriptNameIndex = StoredSettings::GetInt("_scriptNameIndex");
    _dmIndex = StoredSettings::GetInt("_dmIndex");
    if (roleId) roleId->SetText(_curRoleID);
    if (roomId) roomId->SetText(_curRoomID);
    if (playerNum) playerNum->SetText(std::to_string(_playerNum));
    if (switchCtrl) switchCtrl->SetSelectedIndex(_dmIndex);
    FillStories();
    if (scriptNameCombo) {
        std::vector<std::string> titles;
        for (auto& row : infoList) titles.push_back(row.Name());
        scriptNameCombo->SetItems(std::move(titles));
        // After the items: an index before them would be dropped.
        scriptNameCombo->SetSelectedIndex(_scriptNameIndex);
    }
    if (auto* popup = view->GetChild("popup")) popup->visible = true;
    // Setup runs in full outside simulation mode too; only the visibility differs, so
    // StartRequested can still use the rows and widgets.
    view->visible = Bridge::NativeBridge::isSimulationMode;
    if (showCtrl) showCtrl->SetSelectedIndex(1);
}

// Only the root and "popup" are required. The other widgets may be absent, which is why the rest
// of the class tests them before use.
bool UITestPanel::FindUI() {
    auto* panel = GetComponent<UIPanel>();
    if (panel) panel->CreateUI();
    view = UIRef<UIComponent>(panel ? panel->ui() : nullptr);
    if (!view) return Stop("the scene object has no UI panel content");
    auto* popup = dynamic_cast<UIComponent*>(view->GetChild("popup"));
    if (!popup) return Stop("the panel has no group 'popup'");
    playerNum = ChildAs<UITextInput>(popup, "playerNum");
    roleId = ChildAs<UITextInput>(popup, "roleId");
    roomId = ChildAs<UITextInput>(popup, "roomId");
    scriptNameCombo = ChildAs<UIComboBox>(popup, "scriptName");
    showCtrl = view->GetController("c1");
    auto btnSwitch = ChildAs<UIButton>(popup, "btn_switch");
    switchCtrl = btnSwitch ? btnSwitch->GetController("button") : nullptr;
    // The UI may outlive the behaviour: the handlers look the panel up when clicked.
    auto bind = [&](const char* name, auto handler) {
        if (auto button = ChildAs<UIButton>(popup, name))
            button->onClick.Add([handler](EventContext&) {
                if (UITestPanel* p = Current()) handler(p);
            });
    };
    bind("btn_play", [](UITestPanel* p) { p->OnClickPlay(); });
    bind("btn_local", [](UITestPanel* p) { p->OnClickLocal(); });
    bind("btn_explain", [](UITestPanel* p) { p->OnClickExplain(); });
    setUp_ = true;
    return true;
}

// Rows that are not objects are skipped and take no index: for [object, 5, object] the second
// object becomes row 1. On a load failure the list stays empty, so the index check in both
// handlers refuses every start.
void UITestPanel::FillStories() {
    infoList.clear();
    nlohmann::json rows;
    if (!Engine::Resources::Exists("TestStories") || !Engine::Resources::LoadJson("TestStories", rows) ||
        !rows.is_array()) {
        Stop("resources/TestStories.json is missing or not a list");
        return;
    }
    for (auto& row : rows)
        if (row.is_object())
            infoList.emplace_back(row.value("name", std::string()), row.value("addr", std::string()),
                                  row.value("isSetDM", false));
}

void UITestPanel::OnClickExplain() {
    if (showCtrl) showCtrl->SetSelectedIndex(showCtrl->selectedIndex() == 1 ? 2 : 1);
}

// All checks come before the first assignment, so a refused click leaves both the fields and the
// stored settings as they were.
bool UITestPanel::OnClickPlay() {
    long long players = 0, role = 0;
    std::string playerText = TextOf(playerNum), roleText = TextOf(roleId);
    // The upper bound also keeps the later cast to int lossless.
    if (!ParseDecimal(playerText, players) || players < 0 || players > 1000)
        return Stop("the player number '" + playerText + "' is not a whole number from 0 to 1000");
    // The parsed value serves only as a check; the text is stored and sent as typed, so "007"
    // keeps its zeros.
    if (!ParseDecimal(roleText, role)) return Stop("the role id '" + roleText + "' is not a whole number");
    // A missing combo box yields -1 and fails the range check, so past that check the pointer can
    // be used without another test.
    int index = scriptNameCombo ? scriptNameCombo->selectedIndex() : -1;
    if (index < 0 || size_t(index) >= infoList.size())
        return Stop("the story index " + std::to_string(index) + " is outside the list");
    _curRoleID = roleText;
    _curRoomID = TextOf(roomId);
    _playerNum = int(players);
    _dmIndex = switchCtrl ? switchCtrl->selectedIndex() : 0;
    _scriptNameIndex = index;
    StoredSettings::SetString("_curRoleID", _curRoleID);
    StoredSettings::SetString("_curRoomID", _curRoomID);
    StoredSettings::SetInt("_playerNum", _playerNum);
    StoredSettings::SetInt("_scriptNameIndex", _scriptNameIndex);
    StoredSettings::SetInt("_dmIndex", _dmIndex);
    StoredSettings::Save();

    const ScriptTestInfo& row = infoList[size_t(index)];
    SimulatedStart start;
    start.story = scriptNameCombo->text();
    start.players = _playerNum;
    start.hasMaster = row.IsSetDM();
    start.dmIndex = _dmIndex;
    start.role = _curRoleID;
    start.room = _curRoomID;
    start.gameAddr = addrOverride_.empty() ? row.Addr() : addrOverride_;
    return Enter(start);
}

// Reads nothing but the selected story: the player, role and room inputs are not checked, and no
// settings are saved.
bool UITestPanel::OnClickLocal() {
    int index = scriptNameCombo ? scriptNameCombo->selectedIndex() : -1;
    if (index < 0 || size_t(index) >= infoList.size())
        return Stop("the story index " + std::to_string(index) + " is outside the list");
    SimulatedStart start;
    start.story = scriptNameCombo->text();
    start.local = true;
    return Enter(start);
}

bool UITestPanel::Enter(const SimulatedStart& start) {
    std::string reply, error;
    // Built before the panel hides, so a bad input leaves it on screen.
    if (!start.BuildReply(reply, &error)) return false;
    if (view) view->visible = false;
    Bridge::NativeBridge* bridge = Bridge::NativeBridge::Instance();
    if (!bridge) return Stop("there is no nativeBridge object yet");
    bridge->ApiGameInfo(reply);
    return true;
}

bool UITestPanel::StartRequested(const SimulatedStart& request, bool addrGiven) {
    int index = -1;
    // A request with a bundle never enters the loop and so keeps index -1. There is no break, so
    // among equal titles the last wins: with rows A, B, A a request for A selects 2.
    for (size_t i = 0; i < infoList.size() && request.bundle.empty(); ++i)
        if (infoList[i].Name() == request.story) index = int(i);
    // Without a matching row or a finished setup the request is entered as it stands, bypassing
    // the widgets, their checks and the stored settings.
    if (index < 0 || !setUp_ || !scriptNameCombo) return Enter(request);
    scriptNameCombo->SetSelectedIndex(index);
    if (request.local) return OnClickLocal();
    if (playerNum) playerNum->SetText(std::to_string(request.players));
    if (roleId) roleId->SetText(request.role);
    if (roomId) roomId->SetText(request.room);
    if (switchCtrl) switchCtrl->SetSelectedIndex(request.dmIndex);
    // The override lasts for this one call. Clearing it afterwards makes a later click on Play use
    // the row's own address again.
    addrOverride_ = addrGiven ? request.gameAddr : std::string();
    bool sent = OnClickPlay();
    addrOverride_.clear();
    return sent;
}

// Nothing is cached: each call searches by object name, so the button handlers do nothing unless
// the scene object is called exactly "UITestPanel".
UITestPanel* UITestPanel::Current() {
    Engine::GameObject* go = Engine::GameObject::Find("UITestPanel");
    return go ? go->GetComponent<UITestPanel>() : nullptr;
}

void UITestPanel::RegisterType() {
    Engine::TypeDesc d;
    d.module = "Parlor.Tools";
    d.name = "UITestPanel";
    d.fullName = "VFramework.Tools.UITestPanel";
    d.bases = {"Engine.Behaviour", "Engine.Component", "Engine.Object"};
    Engine::TypeRegistry::Register<UITestPanel>(std::move(d));
}

} // namespace VFramework::Tools
