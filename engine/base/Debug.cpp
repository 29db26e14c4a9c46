/*
 * Turns each log call into a line that is echoed at once on the writing thread and then handed to
 * the registered handlers on the main thread. Write is where the logging calls meet: after the
 * echo, a main-thread line goes straight to Raise, while a line from another thread waits in a
 * locked queue until DeliverQueued passes it on. The handler list and the pending queue have no
 * lock, so adding, removing and raising belong to the main thread.
 */
#include "engine/base/Debug.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <typeinfo>
#include <vector>

namespace Engine {
namespace {

struct Line {
    LogType type;
    std::string message;
    std::string stackTrace;
};

struct LogState {
    std::mutex mutex;         // guards `foreign` only
    std::deque<Line> foreign; // lines from other threads
    std::vector<std::pair<int, Debug::Handler>> handlers;
    std::deque<Line> pending; // lines raised while a handler runs
    // Set while Raise is draining `pending`; a nested Raise sees it and only appends.
    bool raising = false;
    int nextId = 1;
    bool console = true;
    std::mutex routeMutex; // guards `route`: lines come from any thread
    Debug::ConsoleRoute route;
    // Until SetMainThread is called, this is whichever thread first touched the log.
    std::thread::id mainThread = std::this_thread::get_id();
};

// Built on first use, so logging works even from another file's static initialisers.
LogState& State() {
    static LogState state;
    return state;
}

// "game(_Z3foov+0x12) [0x1]" becomes "foo() (game)". A frame without a symbol name, as in
// "game(+0x12)", or one the demangler refuses, is returned unchanged.
std::string Demangle(const char* symbol) {
    // backtrace_symbols gives "module(mangled+0x12) [0xaddr]".
    std::string text(symbol);
    auto open = text.find('(');
    auto plus = text.find('+', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return text;
    std::string mangled = text.substr(open + 1, plus - open - 1);
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
                                                std::free);
    if (status != 0 || !name) return text;
    return std::string(name.get()) + " (" + text.substr(0, open) + ")";
}

// True when the console route keeps the line off the console.
bool Routed(const Line& line, LogOrigin origin) {
    thread_local bool inRoute = false; // a line the route logs itself: no recursion, no deadlock
    LogState& s = State();
    // Tested before locking: the mutex is not recursive, so a route that logs would otherwise
    // block on itself.
    if (inRoute) return false;
    // Held through the call, so another thread replacing the route waits until the running one has
    // returned.
    std::lock_guard lock(s.routeMutex);
    if (!s.route) return false;
    inRoute = true;
    // Stays true if the route throws, so the line still reaches the console.
    bool shown = true;
    try {
        shown = s.route(line.type, origin, line.message);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[Exception] console route threw: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "[Exception] console route threw an unknown exception\n");
    }
    inRoute = false;
    return !shown;
}

void Echo(const Line& line, LogOrigin origin) {
    // With the console off the route is not consulted either.
    if (!State().console || Routed(line, origin)) return;
    FILE* out = line.type == LogType::Log ? stdout : stderr;
    if (line.type == LogType::Log)
        std::fprintf(out, "%.*s\n", int(line.message.size()), line.message.data());
    else
        std::fprintf(out, "[%s] %.*s\n", LogTypeName(line.type), int(line.message.size()), line.message.data());
    std::fflush(out);
}

void Raise(Line line) {
    LogState& s = State();
    // A line logged by a handler is queued rather than raised here, which avoids recursion and
    // lets all handlers see lines in the same order.
    if (s.raising) {
        s.pending.push_back(std::move(line));
        return;
    }
    s.raising = true;
    s.pending.push_back(std::move(line));
    while (!s.pending.empty()) {
        Line current = std::move(s.pending.front());
        s.pending.pop_front();
        // Walk by index: a handler may add or remove handlers.
        for (size_t i = 0; i < s.handlers.size(); ++i) {
            // A copy, because the handler may change the list and so move or destroy the stored
            // function while it runs.
            auto handler = s.handlers[i].second;
            try {
                handler(current.message, current.stackTrace, current.type);
            } catch (const std::exception& e) {
                // Goes to stderr directly: logging it would raise another line to the same
                // handler, which could throw again without end.
                std::fprintf(stderr, "[Exception] log handler threw: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "[Exception] log handler threw an unknown exception\n");
            }
        }
    }
    s.raising = false;
}

} // namespace

const char* LogTypeName(LogType type) {
    switch (type) {
    case LogType::Error: return "Error";
    case LogType::Assert: return "Assert";
    case LogType::Warning: return "Warning";
    case LogType::Log: return "Log";
    case LogType::Exception: return "Exception";
    }
    return "Log";
}

std::string CurrentStackTrace(int skip) {
    void* frames[64];
    int count = backtrace(frames, 64);
    // backtrace_symbols returns one malloc'ed block holding both the array and its strings, so a
    // single free releases everything.
    std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames, count), std::free);
    std::string out;
    if (!symbols) return out;
    // Frame 0 is this function, so the walk starts at the caller when `skip` is 0.
    for (int i = 1 + skip; i < count; ++i) {
        out += Demangle(symbols.get()[i]);
        out += '\n';
    }
    return out;
}

// Copies the views into an owned line, because a queued line outlives the caller's buffers. For
// LogError, a skip of 2 drops Write and LogError, so the trace starts at the code that logged.
void Debug::Write(LogType type, std::string_view message, std::string_view stackTrace, LogOrigin origin) {
    Line line{type, std::string(message), std::string(stackTrace)};
    if (line.stackTrace.empty() && type != LogType::Log && type != LogType::Warning)
        line.stackTrace = CurrentStackTrace(2);
    Echo(line, origin);
    LogState& s = State();
    if (std::this_thread::get_id() != s.mainThread) {
        std::lock_guard lock(s.mutex);
        s.foreign.push_back(std::move(line));
        return;
    }
    Raise(std::move(line));
}

void Debug::Log(std::string_view message) { Write(LogType::Log, message); }
void Debug::LogWarning(std::string_view message) { Write(LogType::Warning, message); }
void Debug::LogError(std::string_view message) { Write(LogType::Error, message); }
void Debug::LogAssertion(std::string_view message) { Write(LogType::Assert, message); }

void Debug::LogException(const std::exception& e) {
    int status = 0;
    // typeid on a reference to a polymorphic type gives the thrown object's real type, so a
    // std::runtime_error caught as std::exception still logs as "std::runtime_error: ...".
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                                std::free);
    std::string type = status == 0 && name ? name.get() : typeid(e).name();
    std::string message = type + ": " + e.what();
    // A cross-cast: it succeeds when the object also derives from TracedError, which is unrelated
    // to std::exception.
    if (auto* traced = dynamic_cast<const TracedError*>(&e); traced && !traced->traceback().empty())
        message += "\n" + traced->traceback();
    Write(LogType::Exception, message);
}

void Debug::LogException(std::string_view message, std::string_view stackTrace) {
    Write(LogType::Exception, message, stackTrace);
}

// Ids count up and are not reset by Reset, so an id kept from before cannot remove a later
// handler.
int Debug::AddLogMessageHandler(Handler handler) {
    LogState& s = State();
    int id = s.nextId++;
    s.handlers.emplace_back(id, std::move(handler));
    return id;
}

void Debug::RemoveLogMessageHandler(int id) {
    auto& handlers = State().handlers;
    for (size_t i = 0; i < handlers.size(); ++i) {
        if (handlers[i].first == id) {
            handlers.erase(handlers.begin() + long(i));
            return;
        }
    }
}

void Debug::SetConsoleOutput(bool enabled) { State().console = enabled; }
bool Debug::ConsoleOutput() { return State().console; }

void Debug::SetConsoleRoute(ConsoleRoute route) {
    LogState& s = State();
    std::lock_guard lock(s.routeMutex);
    s.route = std::move(route);
}
void Debug::SetMainThread() { State().mainThread = std::this_thread::get_id(); }

// Takes the whole queue under the lock and raises outside it, so other threads can keep logging
// while handlers run. Lines they add meanwhile wait for the next call.
void Debug::DeliverQueued() {
    LogState& s = State();
    std::deque<Line> lines;
    {
        std::lock_guard lock(s.mutex);
        lines.swap(s.foreign);
    }
    for (auto& line : lines) Raise(std::move(line));
}

// The console switch, the route and the main thread's identity survive. Called from a handler, it
// also ends the running Raise, whose loops check the emptied lists again.
void Debug::Reset() {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    s.foreign.clear();
    s.handlers.clear();
    s.pending.clear();
}

} // namespace Engine
