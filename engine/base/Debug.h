#pragma once
// The engine log. Every line goes to the console (stdout for information,
// stderr for the rest) and raises the log-message event on the main thread.
// Lines written from another thread are queued and raised by the frame loop.
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace Engine {

// Values are stable: log capture and the console store them.
enum class LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

// Who wrote a line: the engine and the game's own code, or a story script
// (its print and Engine.Debug calls).
enum class LogOrigin { Engine, Script };

// "Error", "Assert", "Warning", "Log", "Exception".
const char* LogTypeName(LogType type);

// The current call stack, one frame per line, innermost first; `skip` drops
// that many frames above the caller.
std::string CurrentStackTrace(int skip = 0);

// Mixed into exceptions that carry a trace of their own (a script error's
// traceback); Debug::LogException writes it under the message.
class TracedError {
public:
    virtual ~TracedError() = default;
    virtual const std::string& traceback() const = 0;
};

class Debug {
public:
    using Handler = std::function<void(const std::string& message, const std::string& stackTrace, LogType type)>;
    // Sees each line before the console does; true lets the console show it,
    // false keeps it off the console (the route wrote it elsewhere or dropped it).
    using ConsoleRoute = std::function<bool(LogType type, LogOrigin origin, std::string_view message)>;

    static void Log(std::string_view message);
    static void LogWarning(std::string_view message);
    static void LogError(std::string_view message);
    static void LogAssertion(std::string_view message);
    // Logs "<type>: <what>", like an escaped exception, and under it the
    // exception's own traceback when it carries one (TracedError).
    static void LogException(const std::exception& e);
    static void LogException(std::string_view message, std::string_view stackTrace = {});
    // Writes a line of the given kind; error, assert and exception lines carry
    // the current stack trace when none is given.
    static void Write(LogType type, std::string_view message, std::string_view stackTrace = {},
                      LogOrigin origin = LogOrigin::Engine);

    // The log-message event. Handlers run on the main thread in the order they
    // were added; a line logged by a handler is raised after the current one.
    static int AddLogMessageHandler(Handler handler);
    static void RemoveLogMessageHandler(int id);

    // Console echo, on by default; tests and the headless player may switch it.
    static void SetConsoleOutput(bool enabled);
    static bool ConsoleOutput();
    // Routes console lines through `route` (empty: every line to the console).
    // It runs on the writing thread, one line at a time; a line it logs itself
    // goes straight to the console, and one it throws on is shown there too.
    static void SetConsoleRoute(ConsoleRoute route);

    // The thread that owns the event; set by the engine at start-up.
    static void SetMainThread();
    // Raises queued lines from other threads; called once per frame.
    static void DeliverQueued();
    // Drops every handler and queued line (engine shutdown, tests).
    static void Reset();
};

// Calls `fn` and logs an escaping exception as an exception, which then goes
// no further: the rule for every call into code the caller does not own
// (script callbacks, handler lists, completions), so the caller's own
// bookkeeping after the call always runs. Runtime::Guard is the same rule.
template <class F>
void CallLogged(F&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        Debug::LogException(e);
    } catch (...) {
        Debug::LogException("unknown exception");
    }
}

} // namespace Engine
