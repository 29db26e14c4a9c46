#pragma once
// The subcommands of the `parlor` program. Each takes the arguments after its
// name, answers --help with its usage, and returns the process exit code
// (0 success, 1 failure, 2 bad usage).
#include <string>
#include <vector>

namespace Parlor::App {

using Args = std::vector<std::string>;

int PlayCommand(const Args& args);

} // namespace Parlor::App
