#pragma once
// The demo story's content generator: copies the hand-written story folder
// and adds the generated assets under Assets/GameRes/ (room scene, character
// templates, name plates and marks, the transition effect, audio). Output is
// byte-for-byte the same on every run with the same tools.
#include "demo/generator/Picture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace Parlor::Demo {

struct Role {
    std::string id;      // the story's role number, "101".."109"
    std::string chinese; // name plate <id>
    std::string english; // name plate <id>_1 (<id>_2 shows both)
    Rgba colour;         // clothing
    bool dress;          // the second body shape
};
// The nine roles, in id order.
const std::vector<Role>& Roles();
// The character template of a role: "Role" + id, under "Roles/Character".
std::string TemplateOf(const Role& role);

struct Options {
    std::filesystem::path out;   // the story folder to write (made if missing)
    std::filesystem::path story; // the hand-written scripts to copy
};

// Writes everything; throws std::runtime_error naming what failed (a missing
// tool, an unwritable folder). Returns the files written, relative to `out`.
std::vector<std::string> Generate(const Options& options);

} // namespace Parlor::Demo
