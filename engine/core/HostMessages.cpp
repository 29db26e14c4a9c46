/*
 * Carries text both ways between scene objects and the host. Incoming messages wait in a queue
 * until Deliver finds each target by name and offers it the text; outgoing calls go straight
 * through one installed function. Both share a single static state behind one mutex, and neither
 * receivers nor the host function run while it is held, so they can call back in here.
 */
#include "engine/core/HostMessages.h"

#include "engine/base/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"

#include <deque>
#include <mutex>

#include "parlor/host.h"

namespace Engine {
namespace {

struct Message {
    std::string object, method, text;
};

struct State {
    std::mutex mutex; // guards queue and call
    std::deque<Message> queue;
    HostMessages::CallFn call;
};

State& S() {
    static State s;
    return s;
}

} // namespace

void HostMessages::Send(std::string object, std::string method, std::string text) {
    std::lock_guard lock(S().mutex);
    S().queue.push_back({std::move(object), std::move(method), std::move(text)});
}

void HostMessages::Deliver() {
    std::deque<Message> batch;
    {
        std::lock_guard lock(S().mutex);
        // Swapping empties the shared queue in one step, so a message that a receiver sends during
        // this loop waits for the next Deliver.
        batch.swap(S().queue);
    }
    for (auto& m : batch) {
        GameObject* target = GameObject::Find(m.object);
        if (!target) {
            Debug::LogWarning("SendMessage: no active object named '" + m.object + "' for " + m.method);
            continue;
        }
        bool taken = false;
        // Copy the list: a receiver may add or remove components.
        std::vector<Ref<Component>> receivers;
        for (auto& c : target->components()) receivers.emplace_back(c.get());
        for (auto& ref : receivers) {
            // A component destroyed by an earlier receiver reads null here; target itself is not
            // used again after the list is copied.
            Component* c = ref.Get();
            if (!c) continue;
            // The call stands left of ||, so later components still get the message after one has
            // taken it.
            Runtime::Guard([&] { taken = c->ReceiveMessage(m.method, m.text) || taken; });
        }
        if (!taken) Debug::LogWarning("SendMessage " + m.method + " has no receiver on '" + m.object + "'");
    }
}

size_t HostMessages::PendingCount() {
    std::lock_guard lock(S().mutex);
    return S().queue.size();
}

void HostMessages::SetHostCall(CallFn fn) {
    std::lock_guard lock(S().mutex);
    S().call = std::move(fn);
}

bool HostMessages::HasHostCall() {
    std::lock_guard lock(S().mutex);
    return bool(S().call);
}

bool HostMessages::CallHost(const std::string& method, const std::string& parameter) {
    CallFn fn;
    {
        std::lock_guard lock(S().mutex);
        fn = S().call;
    }
    if (!fn) return false;
    fn(method, parameter); // outside the lock: the host may reply at once
    return true;
}

// Drops waiting messages only; the installed host function stays.
void HostMessages::Reset() {
    std::lock_guard lock(S().mutex);
    S().queue.clear();
}

} // namespace Engine

extern "C" void parlor_set_host_call(parlor_host_call_fn fn, void* user) {
    // Wrapping a null pointer would make a non-empty function, and HasHostCall would answer true.
    if (!fn) {
        Engine::HostMessages::SetHostCall({});
        return;
    }
    // user is kept as a raw pointer and must outlive the installation; the two strings are valid
    // only during the call.
    Engine::HostMessages::SetHostCall([fn, user](const std::string& method, const std::string& parameter) {
        fn(method.c_str(), parameter.c_str(), user);
    });
}

extern "C" void parlor_send_message(const char* object, const char* method, const char* text) {
    Engine::HostMessages::Send(object ? object : "", method ? method : "", text ? text : "");
}
