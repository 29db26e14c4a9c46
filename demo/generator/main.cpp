// parlor-demo-content: writes the demo story (scripts and generated assets)
// into a folder that `parlor pack` takes.
#include "demo/generator/Generator.h"

#include <cstring>
#include <iostream>

#ifndef PARLOR_DEMO_STORY
// Used when the build does not define the path itself. It is relative, so the default then depends
// on the folder the tool is run from.
#define PARLOR_DEMO_STORY "demo/story"
#endif

namespace {

const char* kUsage = "usage: parlor-demo-content --out DIR [--story DIR]\n"
                     "\n"
                     "Writes the demo story into DIR: the hand-written scripts of --story (default:\n"
                     "the source tree's demo/story) and the generated assets under Assets/GameRes/\n"
                     "(room scene, character templates, name plates and marks, the transition\n"
                     "effect, music, ambient, voices and sound effects). The same tools give the\n"
                     "same bytes on every run. Needs espeak-ng and the Noto Sans CJK font.\n"
                     "\n"
                     "  --out DIR     the story folder to write (made if missing)\n"
                     "  --story DIR   the hand-written story folder to copy\n"
                     "  --help        this text\n"
                     "\n"
                     "Exit codes: 0 written, 1 generation failed, 2 bad command line.\n";

// Returns the exit code for a bad command line, so main can print the problem and leave in one
// statement. The text goes to stderr, while --help writes to stdout.
int Usage(const std::string& problem) {
    std::cerr << "parlor-demo-content: " << problem << "\n\n" << kUsage;
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Parlor::Demo::Options options;
    options.story = PARLOR_DEMO_STORY;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // The comma operator prints first and then yields 0; arguments after this one are not
        // looked at.
        if (arg == "--help" || arg == "-h") return std::cout << kUsage, 0;
        // A repeated option overwrites the earlier value. An option that comes last has no folder
        // to take and falls through to the check below.
        if ((arg == "--out" || arg == "--story") && i + 1 < argc) {
            (arg == "--out" ? options.out : options.story) = argv[++i];
            continue;
        }
        if (arg == "--out" || arg == "--story") return Usage(arg + " takes a folder");
        return Usage("unknown argument '" + arg + "'");
    }
    // Only --out lacks a default; an empty name given for it ends here too.
    if (options.out.empty()) return Usage("--out DIR is required");
    try {
        auto files = Parlor::Demo::Generate(options);
        std::cout << "parlor-demo-content: wrote " << files.size() << " files into " << options.out.string() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "parlor-demo-content: " << e.what() << "\n";
        return 1;
    }
}
