#include "pack/Commands.h"

#include "pack/Inspect.h"
#include "pack/Pack.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace Parlor::Pack {

namespace {

const char* kPackUsage =
    "usage: parlor pack SRC --name STORY (--data DATA | -o OUT) [--binary] [--text] [--version N]\n"
    "                   [--app-version V] [--original NAME] [--script-type lua|ts] [--offline]\n"
    "                   [--encipher-scripts [--script-key KEY]]\n"
    "  SRC holds Assets/GameRes/... and optionally bundles.json.\n"
    "  --data DATA   write built-in content into the packaged data folder DATA (DATA/bundles/,\n"
    "                and STORY added to DATA/resources/PlayerSettings.json)\n"
    "  -o OUT        write downloadable content into the folder OUT\n"
    "  --text        write STORY.json and the bundle files (the default)\n"
    "  --binary      write the story container STORY.bundle (sets binaryMode with --data)\n"
    "  --version N   content version (default 1); --app-version V, --original NAME (default STORY)\n"
    "  --script-type lua|ts (default lua); --offline sets offlineMode with --data\n"
    "  --encipher-scripts  encipher every .lua.txt asset with XXTEA under the script key: KEY, or\n"
    "                the build setting ScriptKey of DATA/resources/BuildSettings.json\n";

const char* kInspectUsage = "usage: parlor inspect FILE [--verify]\n"
                            "  FILE is a text manifest (.json) or a story container (.bundle).\n"
                            "  --verify      check every bundle's size and CRC-32 against its file\n";

int Usage(const char* usage, const std::string& error) {
    std::cerr << "parlor: " << error << "\n" << usage;
    return 2;
}

bool Wants(const std::vector<std::string>& args, const char* flag) {
    for (const auto& a : args)
        if (a == flag) return true;
    return false;
}

// The packaged build setting "ScriptKey" (resources/BuildSettings.json), or empty.
std::string BuildSettingsScriptKey(const std::filesystem::path& dataDir) {
    std::ifstream in(dataDir / "resources" / "BuildSettings.json");
    if (!in) return {};
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object() || !j.contains("ScriptKey") || !j["ScriptKey"].is_string()) return {};
    return j["ScriptKey"].get<std::string>();
}

} // namespace

int RunPackCommand(const std::vector<std::string>& args) {
    if (Wants(args, "--help") || Wants(args, "-h")) {
        std::cout << kPackUsage;
        return 0;
    }
    Options o;
    std::string src;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size() || args[i + 1].empty()) return false;
            into = args[++i];
            return true;
        };
        std::string v;
        if (a == "--binary")
            o.binary = true;
        else if (a == "--text")
            o.text = true;
        else if (a == "--offline")
            o.offline = true;
        else if (a == "--encipher-scripts")
            o.encipherScripts = true;
        else if (a == "--script-key") {
            if (!value(o.scriptKey)) return Usage(kPackUsage, "--script-key needs a value");
        } else if (a == "--name") {
            if (!value(o.name)) return Usage(kPackUsage, "--name needs a value");
        } else if (a == "--app-version") {
            if (!value(o.appVersion)) return Usage(kPackUsage, "--app-version needs a value");
        } else if (a == "--original") {
            if (!value(o.originalName)) return Usage(kPackUsage, "--original needs a value");
        } else if (a == "--data") {
            if (!value(v)) return Usage(kPackUsage, "--data needs a folder");
            o.dataDir = v;
        } else if (a == "-o") {
            if (!value(v)) return Usage(kPackUsage, "-o needs a folder");
            o.outDir = v;
        } else if (a == "--version") {
            if (!value(v)) return Usage(kPackUsage, "--version needs a number");
            auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), o.version);
            if (ec != std::errc() || end != v.data() + v.size())
                return Usage(kPackUsage, "--version needs a 32-bit integer, not '" + v + "'");
        } else if (a == "--script-type") {
            if (!value(v)) return Usage(kPackUsage, "--script-type needs lua or ts");
            if (v == "lua")
                o.scriptType = VEngine::ScriptType::LuaScript;
            else if (v == "ts")
                o.scriptType = VEngine::ScriptType::TypeScript;
            else
                return Usage(kPackUsage, "--script-type must be lua or ts, not '" + v + "'");
        } else if (!a.empty() && a[0] == '-') {
            return Usage(kPackUsage, "unknown option " + a);
        } else if (src.empty()) {
            src = a;
        } else {
            return Usage(kPackUsage, "more than one source folder: " + src + ", " + a);
        }
    }
    if (src.empty()) return Usage(kPackUsage, "no source folder given");
    if (o.name.empty()) return Usage(kPackUsage, "no story name given (--name STORY)");
    if (o.dataDir.empty() == o.outDir.empty()) return Usage(kPackUsage, "give exactly one of --data DATA and -o OUT");
    if (o.encipherScripts && o.scriptKey.empty() && !o.dataDir.empty()) o.scriptKey = BuildSettingsScriptKey(o.dataDir);
    if (o.encipherScripts && o.scriptKey.empty())
        return Usage(kPackUsage, "--encipher-scripts needs --script-key KEY (or ScriptKey in the packaged build "
                                 "settings with --data)");
    o.progress = [](const std::string& line) { std::cerr << line << "\n"; };
    try {
        const Result r = Build(Source::FromFolder(src), o);
        for (const auto& f : r.written) std::cout << f.string() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "parlor pack: " << e.what() << "\n";
        return 1;
    }
}

int RunInspectCommand(const std::vector<std::string>& args) {
    if (Wants(args, "--help") || Wants(args, "-h")) {
        std::cout << kInspectUsage;
        return 0;
    }
    std::string file;
    bool verify = false;
    for (const auto& a : args) {
        if (a == "--verify")
            verify = true;
        else if (!a.empty() && a[0] == '-')
            return Usage(kInspectUsage, "unknown option " + a);
        else if (file.empty())
            file = a;
        else
            return Usage(kInspectUsage, "more than one file: " + file + ", " + a);
    }
    if (file.empty()) return Usage(kInspectUsage, "no manifest file given");
    return Inspect(file, verify, std::cout, std::cerr);
}

} // namespace Parlor::Pack
