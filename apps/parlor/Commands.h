#pragma once
// The subcommands of the `parlor` program. Each takes the arguments after its
// name, answers --help with its usage, and returns the process exit code
// (0 success, 1 failure, 2 bad usage).
#include <string>
#include <vector>

namespace Parlor::App {

using Args = std::vector<std::string>;

int PlayCommand(const Args& args);
// parlor dev STORY_DIR: the story developer's loop (built with the pack library).
int DevCommand(const Args& args);

} // namespace Parlor::App
