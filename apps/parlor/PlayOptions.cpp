/*
 * Builds the option table of the play command, together with the parsers that turn an option's
 * text into fields of the caller's options object. A parser written here returns an empty string
 * once it has stored its value, or a phrase saying what the option takes, in which case it stores
 * nothing. The table only records choices; the player's start, story and screenshot code acts on
 * them later. Build-setting overrides from several options collect in one ordered list.
 */
#include "apps/parlor/PlayOptions.h"

#include <cmath>

namespace Parlor::App {

using namespace Engine::CommandLine;

namespace {

// Splits at the first '=', so "a=b=c" gives key "a" and value "b=c". An empty value ("a=") is
// accepted, an empty key ("=a") is not. Pairs are appended without looking for duplicates, and
// ApplySettings later sets them in this order.
Apply SetPair(std::vector<std::pair<std::string, std::string>>& into) {
    return [&into](const std::string& v) -> std::string {
        auto eq = v.find('=');
        if (eq == std::string::npos || eq == 0) return "takes KEY=VALUE, not '" + v + "'";
        into.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        return {};
    };
}

// ---- picture options ----------------------------------------------------------
Apply Size(RenderOptions& r) {
    // The callback keeps a reference to the options, so they must outlive it. --window and
    // --screen both use this parser on the same two fields, so whichever is applied last decides
    // the size.
    return [&r](const std::string& v) -> std::string {
        size_t x = v.find('x');
        long long w = 0, h = 0;
        // For "1280x720" the 'x' is at index 4, giving 1280 and 720. Each side must lie in 1 to
        // 16384, which also makes the narrowing to int below lossless.
        if (x == std::string::npos || !ReadNumber(v.substr(0, x), w) || !ReadNumber(v.substr(x + 1), h) || w <= 0 ||
            h <= 0 || w > 16384 || h > 16384)
            return "takes WxH, for example 1280x720";
        r.width = int(w), r.height = int(h);
        return {};
    };
}

// Each use adds one more entry, so several frames, or several paths for one frame, can be
// requested.
Apply Shot(RenderOptions& r) {
    return [&r](const std::string& v) -> std::string {
        // Only the first colon separates, so the path may contain more: "3:out:a.png" means frame
        // 3 and path "out:a.png".
        size_t colon = v.find(':');
        long long frame = 0;
        // Frames count from 1, and the colon + 1 test refuses an empty path such as "3:".
        if (colon == std::string::npos || colon + 1 >= v.size() || !ReadNumber(v.substr(0, colon), frame) || frame < 1)
            return "takes FRAME:PATH with FRAME >= 1";
        r.screenshots.emplace_back(frame, v.substr(colon + 1));
        return {};
    };
}
// ---- end of picture options -----------------------------------------------------

} // namespace

// The callbacks in the returned command write through references to `o`, so `o` must stay alive
// and in place until parsing is done.
Command PlayCommandLine(PlayOptions& o) {
    Command c;
    c.name = "parlor play";
    c.synopsis = "[options]";
    c.about = "Runs the player on the packaged data folder: loads the start scene and runs\n"
              "the frame loop until the application quits.";
    // Some entries also record that they were given: --story and --bundle set startStory, and
    // --game-addr sets addrGiven, which stops ApplyTestRow from replacing the address with the one
    // in the story's test row.
    c.options = {
        {"--headless", "", "no window: draw off screen (EGL surfaceless)", Switch(o.headless)},
        {"--frames", "N", "stop after N frames", Number(o.frames, 0LL, "takes a whole number >= 0")},
        {"--fixed-dt", "S", "virtual clock: every frame lasts S seconds, run as fast as possible",
         [&o](const std::string& v) {
             // Parsed into a local first, so a refused value leaves fixedDelta untouched. Zero,
             // negative, infinite and NaN steps are all refused.
             double s = 0;
             if (!ReadNumber(v, s) || !std::isfinite(s) || !(s > 0))
                 return std::string("takes a number of seconds > 0");
             o.config.fixedDelta = s;
             return std::string();
         }},
        {"--data", "DIR", "packaged data folder (default: PARLOR_DATA, or ../data beside the program)",
         Text(o.config.dataPath)},
        {"--persistent", "DIR", "persistent data folder (default: $XDG_DATA_HOME/parlor)",
         Text(o.config.persistentPath)},
        {"--cache", "DIR", "temporary cache folder (default: DIR/cache of --persistent, else $XDG_CACHE_HOME/parlor)",
         Text(o.config.cachePath)},
        {"--platform", "NAME", "claim a platform (Android, IPhonePlayer, WindowsEditor, LinuxPlayer, ...)",
         Text(o.config.platform)},
        {"--console", "", "show the developer console (the enbaleShowConsole setting)",
         [&o](const std::string&) { return o.settings.emplace_back("enbaleShowConsole", "true"), std::string(); }},
        {"--set", "KEY=VALUE", "override a build setting (enableLog, ScriptKey, DefaultStoryBundle, ...)",
         SetPair(o.settings)},
        Heading("starting a story in simulation mode, as the test panel does (without these\n"
                "the player waits for the game information, as in a host app):"),
        {"--story", "TITLE", "the story's display title (resources/GameBundles.json)",
         [&o](const std::string& v) { return o.startStory = true, o.story.story = v, std::string(); }},
        {"--bundle", "NAME", "the story's bundle name, instead of a title",
         [&o](const std::string& v) { return o.startStory = true, o.story.bundle = v, std::string(); }},
        {"--players", "N", "player seats to keep (default 1)", Number(o.story.players, 0, "takes a whole number >= 0")},
        {"--role", "ID", "the player's role id (default 1)", Text(o.story.role)},
        {"--room", "ID", "the room id (default 1)", Text(o.story.room)},
        {"--game-addr", "H:P", "the game server's address (default: the story's test row)",
         [&o](const std::string& v) { return o.addrGiven = true, o.story.gameAddr = v, std::string(); }},
        {"--local", "", "the panel's Local flow: one role, no server address", Switch(o.story.local)},
        // ---- log capture -----------------------------------------------------
        Heading("log capture (lines go to <persistent>/Logs/<yyyyMMdd-HHmmss>.txt; Q uploads them):"),
        {"--no-log-catch", "", "capture nothing and write no log file (enableLogCatch=false)",
         [&o](const std::string&) { return o.settings.emplace_back("enableLogCatch", "false"), std::string(); }},
        {"--log-server", "H:P", "the log server's address (LogServerAddress)",
         [&o](const std::string& v) {
             if (v.empty()) return std::string("takes HOST:PORT");
             // Joins the same list as --set, so it passes through CheckSettings too. The comma
             // operator stores the pair first and then yields the empty string that means success.
             return o.settings.emplace_back("LogServerAddress", v), std::string();
         }},
        // ---- end of log capture ----------------------------------------------
        // ---- audio output ----------------------------------------------------
        Heading("sound (headless runs mix silently in step with the clock):"),
        {"--audio-out", "FILE", "write the sound mix to FILE (48 kHz stereo float WAV) instead of playing it",
         [&o](const std::string& v) {
             // An empty audioOut means "no file" to ConfigureAudio, so an empty name would act as
             // if the option had not been given.
             if (v.empty()) return std::string("takes a file name");
             // A non-empty name makes ConfigureAudio choose the loopback mix even when a window is
             // open.
             return o.audioOut = v, std::string();
         }},
        // ---- end of audio output ---------------------------------------------
        // ---- picture ---------------------------------------------------------
        Heading("picture (rendering):"),
        {"--window", "WxH", "the window's size (default 1280x720; resizable)", Size(o.render)},
        {"--screen", "WxH", "the screen's size, headless or windowed (default 1280x720)", Size(o.render)},
        {"--no-render", "", "draw nothing (null device); scripts and the frame loop run", Switch(o.render.noRender)},
        {"--screenshot", "N:PATH", "write frame N's picture as PNG to PATH (repeatable)", Shot(o.render)},
        // ---- end of picture --------------------------------------------------
        Heading("measuring:"),
        // frameMs: each frame's work in wall-clock ms (its sleep to the frame rate left
        // out); startMs: from the command's start to the end of the frame the scripts'
        // Start ran in (-1: it never ran).
        {"--stats", "FILE", "write the run's figures as JSON to FILE (frame times, time to the scripts' Start)",
         [&o](const std::string& v) {
             // Empty is also the field's default, so an empty name could not be told apart from an
             // absent option.
             if (v.empty()) return std::string("takes a file name");
             return o.statsOut = v, std::string();
         }},
    };
    return c;
}

} // namespace Parlor::App
