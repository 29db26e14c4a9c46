#pragma once
// The content tool's subcommands. `args` are the words after the subcommand
// name. Both return 0 on success, 1 when the work failed, 2 for bad usage
// (the error and the usage go to stderr); "--help" prints the usage and returns 0.
#include <string>
#include <vector>

namespace Parlor::Pack {

// parlor pack SRC --name STORY (--data DATA | -o OUT) [--binary] [--text] [--version N]
//   [--app-version V] [--original NAME] [--script-type lua|ts] [--offline]
//   [--encipher-scripts [--script-key KEY]]
int RunPackCommand(const std::vector<std::string>& args);
// parlor inspect FILE [--verify]
int RunInspectCommand(const std::vector<std::string>& args);

} // namespace Parlor::Pack
