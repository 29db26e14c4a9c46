// Writes the seed corpus of the controller fuzz target.
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// Fills OUTDIR/controller, where OUTDIR is the first argument; without it the program writes
// nothing and returns 2.
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    fs::path dir = fs::path(argv[1]) / "controller";
    fs::create_directories(dir);
    // The first seed covers four parameter types, transitions by condition and by exit time, an
    // any-state transition and a second, weighted layer. The second has one state and leaves out
    // the optional-looking rest, and the third is an empty object, so mutations start from both
    // full and sparse input.
    const char* seeds[] = {
        R"({"parameters": [{"name": "Open", "type": "Bool"}, {"name": "Hit", "type": "Trigger"},
            {"name": "Level", "type": "Int", "default": 2}, {"name": "Pace", "type": "Float", "default": 0.5}],
          "layers": [{"name": "Base Layer", "defaultState": "Idle",
            "states": [{"name": "Idle", "clip": "idle", "speed": 1, "loop": true,
                        "transitions": [{"to": "Open", "duration": 0.25,
                                         "conditions": [{"parameter": "Open", "mode": "If"},
                                                        {"parameter": "Level", "mode": "Greater", "threshold": 1}]}]},
                       {"name": "Open", "clip": "open", "transitions": [{"to": "Idle", "exitTime": 0.9, "offset": 0.1}]}],
            "anyState": [{"to": "Idle", "conditions": [{"parameter": "Hit", "mode": "If"}]}]},
            {"name": "Upper", "weight": 0.5, "states": [{"name": "Wave", "clip": "wave"}]}]})",
        R"({"layers": [{"states": [{"name": "A"}]}]})",
        R"({})",
    };
    int i = 0;
    // Names run from seed0.json to seed2.json, so another run overwrites the same files.
    for (const char* s : seeds) std::ofstream(dir / ("seed" + std::to_string(i++) + ".json"), std::ios::binary) << s;
    return 0;
}
