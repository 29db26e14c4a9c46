/*
 * Turns the arguments of the pack and inspect commands into calls to Build and Inspect. For each
 * command a function describes the options as a Command whose handlers write straight into the
 * caller's variables; Parse then fills them, and the Run function checks the combinations a single
 * option cannot judge. Results go to standard output and messages to standard error, and the
 * returned int is the command's exit code.
 */
#include "pack/Commands.h"

#include "engine/base/CommandLine.h"
#include "pack/Inspect.h"
#include "pack/Pack.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace Parlor::Pack {

namespace {

using namespace Engine::CommandLine;

// The handlers keep references to o and src, so both must outlive the returned Command;
// RunPackCommand declares them before it for that reason.
Command PackCommandLine(Options& o, std::string& src) {
    Command c;
    c.name = "parlor pack";
    c.synopsis = "SRC --name STORY (--data DATA | -o OUT) [options]";
    c.about = "Builds the story source SRC (Assets/GameRes/... and optionally bundles.json)\n"
              "into bundles and a manifest or a story container.";
    c.options = {
        {"--name", "STORY", "the story (manifest) name", Text(o.name)},
        {"--data", "DATA", "write built-in content into the packaged data folder DATA (bundles/, PlayerSettings)",
         [&o](const std::string& v) { return o.dataDir = v, std::string(); }},
        {"-o", "OUT", "write downloadable content into the folder OUT",
         [&o](const std::string& v) { return o.outDir = v, std::string(); }},
        {"--text", "", "write STORY.json and the bundle files (the default)", Switch(o.text)},
        {"--binary", "", "write the story container STORY.bundle (sets binaryMode with --data)", Switch(o.binary)},
        {"--version", "N", "content version (default 1)", Number(o.version, INT32_MIN, "needs a 32-bit integer")},
        {"--app-version", "V", "the application version recorded in the manifest", Text(o.appVersion)},
        {"--original", "NAME", "the original story name (default STORY)", Text(o.originalName)},
        {"--script-type", "lua|ts", "the scripts' language (default lua)",
         [&o](const std::string& v) -> std::string {
             // A handler returns an empty string to accept its value and an error text to refuse
             // it. The comma expression stores the type and then yields the empty string, while a
             // value such as js falls through to the error text below.
             if (v == "lua") return o.scriptType = VEngine::ScriptType::LuaScript, std::string();
             if (v == "ts") return o.scriptType = VEngine::ScriptType::TypeScript, std::string();
             return "must be lua or ts, not '" + v + "'";
         }},
        {"--offline", "", "sets offlineMode with --data", Switch(o.offline)},
        {"--encipher-scripts", "",
         "also write each .lua.txt script as an enciphered LuaAsset record (XXTEA, the script key) into "
         "DATA/resources; the bundles keep it plain",
         Switch(o.encipherScripts)},
        {"--script-key", "KEY", "the script key (default: ScriptKey of DATA/resources/BuildSettings.json)",
         Text(o.scriptKey)},
    };
    c.positional = [&src](const std::string& word) -> std::string {
        // A word that belongs to no option is the source folder. A second one is refused instead
        // of replacing the first, and the error names both.
        if (!src.empty()) return "more than one source folder: " + src + ", " + word;
        src = word;
        return {};
    };
    return c;
}

// The same pattern as PackCommandLine: verify and file are bound by reference and must outlive the
// Command.
Command InspectCommandLine(bool& verify, std::string& file) {
    Command c;
    c.name = "parlor inspect";
    c.synopsis = "FILE [--verify]";
    c.about = "Prints a text manifest (.json) or a story container (.bundle).";
    c.options = {{"--verify", "", "check every bundle's size and CRC-32 against its file", Switch(verify)}};
    c.positional = [&file](const std::string& word) -> std::string {
        if (!file.empty()) return "more than one file: " + file + ", " + word;
        file = word;
        return {};
    };
    return c;
}

// The packaged build setting "ScriptKey" (resources/BuildSettings.json), or empty.
std::string BuildSettingsScriptKey(const std::filesystem::path& dataDir) {
    std::ifstream in(dataDir / "resources" / "BuildSettings.json");
    if (!in) return {};
    // The false argument turns parse exceptions off: broken JSON gives a discarded value, which is
    // no object, so it ends in the empty result like a missing file or a key that is not a string.
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object() || !j.contains("ScriptKey") || !j["ScriptKey"].is_string()) return {};
    return j["ScriptKey"].get<std::string>();
}

} // namespace

int RunPackCommand(const std::vector<std::string>& args) {
    Options o;
    std::string src;
    const Command cmd = PackCommandLine(o, src);
    // Parse returns a negative number to go on; 0 or more means the command is already finished,
    // and that number becomes the exit code.
    if (int code = Parse(cmd, args, std::cout, std::cerr); code >= 0) return code;
    if (src.empty()) return UsageError(cmd, "no source folder given", std::cerr);
    if (o.name.empty()) return UsageError(cmd, "no story name given (--name STORY)", std::cerr);
    // The two tests are equal when both folders are given or both are missing, so this one
    // comparison refuses both cases.
    if (o.dataDir.empty() == o.outDir.empty())
        return UsageError(cmd, "give exactly one of --data DATA and -o OUT", std::cerr);
    if (o.encipherScripts && o.dataDir.empty())
        return UsageError(cmd,
                          "--encipher-scripts writes script records into the packaged data folder's resources; "
                          "it needs --data DATA, not -o",
                          std::cerr);
    // A key from the command line wins; the packaged settings are read when scripts are to be
    // enciphered and no key was given. This must come after the --data check and before the next
    // test, which refuses a key that is still empty.
    if (o.encipherScripts && o.scriptKey.empty() && !o.dataDir.empty()) o.scriptKey = BuildSettingsScriptKey(o.dataDir);
    if (o.encipherScripts && o.scriptKey.empty())
        return UsageError(cmd,
                          "--encipher-scripts needs --script-key KEY (or ScriptKey in the packaged build settings "
                          "with --data)",
                          std::cerr);
    // Progress goes to standard error so that standard output carries just the written paths, one
    // per line, for other tools to read.
    o.progress = [](const std::string& line) { std::cerr << line << "\n"; };
    try {
        // Loading the source folder and building both happen inside the try, so an exception from
        // either becomes one message and exit code 1. The paths are printed after Build has
        // returned, so a failed build lists none.
        const Result r = Build(Source::FromFolder(src), o);
        for (const auto& f : r.written) std::cout << f.string() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "parlor pack: " << e.what() << "\n";
        return 1;
    }
}

int RunInspectCommand(const std::vector<std::string>& args) {
    bool verify = false;
    std::string file;
    const Command cmd = InspectCommandLine(verify, file);
    if (int code = Parse(cmd, args, std::cout, std::cerr); code >= 0) return code;
    if (file.empty()) return UsageError(cmd, "no manifest file given", std::cerr);
    // Inspect writes to both streams itself, and its return value is passed on as the exit code.
    return Inspect(file, verify, std::cout, std::cerr);
}

} // namespace Parlor::Pack
