#pragma once
// The player's run, shared by `parlor play` and `parlor dev`: the settings
// check, the engine's start on a data folder, the story's simulated start
// and the screenshots. `command` ("parlor play") prefixes every message.
#include "apps/parlor/PlayOptions.h"

#include <string>

namespace Parlor::App {

// Checks the --set values against the packaged build settings and applies
// them; false after printing why (the caller exits with 2).
bool ApplySettings(const PlayOptions& o, const char* command);
// Registers the game's services, starts the device, the sound and the engine
// on the data folder of `o.config`.
void StartPlayer(const PlayOptions& o);
// After StartPlayer: "" when the start scene loaded (and, when a story is to
// start, carries the launcher), else the refusal naming `shownFolder`.
std::string StartSceneRefusal(const std::string& shownFolder, bool storyStarts);
// Starts the story as the test panel does (after the first frame).
std::string EnterStory(PlayOptions& o);
// Shuts the engine down after printing "command: reason"; returns 1.
int Fail(const char* command, const std::string& reason);

void QueueScreenshots(const RenderOptions& r, long long frame);
// 1 when a screenshot asked for was not written.
int MissingScreenshots(const RenderOptions& r, const char* command);

} // namespace Parlor::App
