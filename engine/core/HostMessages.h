#pragma once
// Messages between the game and its host application.
//
// Replies from the host name a scene object and a method; they are queued
// (from any thread) and delivered on the main thread at step 2 of the next
// frame, in the order they arrived, to every component of the first active
// object of that name whose ReceiveMessage takes the method. Requests to the
// host go through the call function the host installed (include/parlor/host.h).
#include <functional>
#include <string>
#include <string_view>

namespace Engine {

class HostMessages {
public:
    // Thread-safe.
    static void Send(std::string object, std::string method, std::string text);
    // Step 2: delivers what was queued before this call. Unknown objects or
    // methods are logged and dropped.
    static void Deliver();
    static size_t PendingCount();

    using CallFn = std::function<void(const std::string& method, const std::string& parameter)>;
    static void SetHostCall(CallFn fn);
    static bool HasHostCall();
    // Calls the host; false (and nothing sent) when no host is installed.
    static bool CallHost(const std::string& method, const std::string& parameter);

    static void Reset();
};

} // namespace Engine
