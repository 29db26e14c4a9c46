// parlor: the desktop player and the content tools.
#include "apps/parlor/Commands.h"

#include <cstdio>
#include <cstring>
#include <string>

#ifdef PARLOR_HAS_PACK
#include "pack/Commands.h"
#endif

namespace {

// One subcommand; the value `run` returns becomes the exit code of the process.
struct Command {
    const char* name;
    const char* summary;
    int (*run)(const Parlor::App::Args&);
};

// Both the help text and the dispatch in main read this table, so a new entry appears in both.
// Without PARLOR_HAS_PACK only "play" is known.
const Command kCommands[] = {
    {"play", "run the player (headless or windowed) on the packaged data folder", Parlor::App::PlayCommand},
#ifdef PARLOR_HAS_PACK
    {"pack", "build a story's content into bundles, a manifest or a story container", Parlor::Pack::RunPackCommand},
    {"dev", "play a story folder and restart it in place whenever a file in it changes", Parlor::App::DevCommand},
    {"inspect", "print (and verify) a manifest or a story container", Parlor::Pack::RunInspectCommand},
#endif
};

// The caller picks the stream: stdout when help was asked for, stderr after a mistake.
void Usage(FILE* out) {
    std::fprintf(out, "usage: parlor <command> [options]\n\ncommands:\n");
    for (const Command& c : kCommands) std::fprintf(out, "  %-9s %s\n", c.name, c.summary);
    std::fprintf(out, "\nRun 'parlor <command> --help' for a command's options.\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        Usage(stderr);
        return 2;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        Usage(stdout);
        return 0;
    }
    // The command gets only what follows its name: "parlor play --frames 10" passes "--frames" and
    // "10".
    for (const Command& c : kCommands)
        if (name == c.name) return c.run(Parlor::App::Args(argv + 2, argv + argc));
    std::fprintf(stderr, "parlor: unknown command '%s'\n\n", name.c_str());
    Usage(stderr);
    return 2;
}
