#pragma once
// Pieces of the generator, each adding files (path below the story folder ->
// bytes) to one map.
#include <filesystem>
#include <map>
#include <string>

namespace Parlor::Demo {

using Files = std::map<std::string, std::string>;

inline const std::string kRes = "Assets/GameRes/";

void AddCharacters(Files& files); // Roles/Character/<Template>.gltf
void AddMarks(Files& files);      // Roles/RoleNames, RoleState, RoleOffLine, TipsVoice
void AddRoom(Files& files);       // Scenes/Room.gltf, Scenes/Dissolve.shader.json
// Audio/...; `scratch` is a folder for the tools' output.
void AddSounds(Files& files, const std::filesystem::path& scratch);

} // namespace Parlor::Demo
