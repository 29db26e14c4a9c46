#pragma once
// The root behaviour of the application: the one component the start scene
// carries. On creation it applies the application settings, starts the
// module host and creates the modules; on its first frame it asks the host
// for the game information; every frame it ticks the module host; when the
// host closes the game it tears the game down so the next game information
// starts a new one with the same modules.
#include "engine/core/Component.h"

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "framework/core/ELogLevel.h"

namespace VFramework {

class Launcher : public Engine::Cloneable<Launcher, Engine::Behaviour> {
public:
    // Build settings ("enableLog", "enableLogCatch", "enbaleShowConsole"),
    // read on creation; the player's --set overrides them.
    bool enableLog = true;
    bool enableLogCatch = true;
    bool enbaleShowConsole = false;
    std::vector<std::string> loadKeys{"Scenes", "Prefabs"};
    std::string gameInfo;
    static inline bool _isGameStart = false;

    // How the latest game start went, for the player's exit code: Waiting
    // until the start sequence ends, then Started or Failed (with the reason).
    enum class StartState { Waiting, Started, Failed };
    static inline StartState startState = StartState::Waiting;
    static inline std::string startFailure;

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnGUI() override;
    void OnApplicationFocus(bool focused) override;
    void OnApplicationPause(bool paused) override;
    void Deserialize(const nlohmann::json& fields) override;

    void InitAppliaction();
    static void HandleVFrameworkLog(Core::ELogLevel logLevel, const std::string& log);
    void Release();
    void OpenTestPanel();

    // The game start sequence.
    void GetGameInfo(const std::string& paramJsonStr);
    Engine::Task StartGame();
    void SetupCustomLoad();
    std::string LoadByNameWithoutExtension(const std::string& assetPath) const;

    // The launcher of the start scene, or null.
    static Launcher* Current();
    // Registers the class for scenes and content ("Launcher").
    static void RegisterType();

private:
    void _CreateGameModules();
    void _DeleteGameModules();
    // Parses the reply; false when it must not start or update anything.
    bool AcceptGameInfo(const std::string& paramJsonStr);
    // Steps 6 to 9 of the start sequence: the Lua game's start. An error in
    // any of them means the game did not start.
    void StartLuaGame();
    // Keeps the first reason a start failed.
    static void NoteStartFailure(const std::string& reason);
};

} // namespace VFramework
