// Host replies reach named objects on the main thread, next frame, in order;
// requests reach the host's installed call function.
#include "engine/core/GameObject.h"
#include "engine/core/HostMessages.h"
#include "parlor/host.h"
#include "support/EngineFixture.h"

#include <thread>

using namespace Engine;
using Parlor::Testing::EngineFixture;

namespace {

// Checks both directions of the host bridge. Replies are sent through the C function from a second
// thread, wait until Step, and are then delivered on the stepping thread to the object with the
// given name, where this behaviour notes text and thread. Requests go the other way, through a
// callback installed with a user pointer.
struct Receiver : Behaviour {
    std::vector<std::string> got;
    std::thread::id thread;
    bool ReceiveMessage(std::string_view method, const std::string& text) override {
        // Returning false says the method is not handled here, which leads to the "has no
        // receiver" log entry.
        if (method != "apiGameInfo" && method != "apiCloseGame") return false;
        got.push_back(std::string(method) + ":" + text);
        thread = std::this_thread::get_id();
        return true;
    }
};

using Host = EngineFixture;

} // namespace

TEST_F(Host, RepliesArriveNextFrameInOrderOnTheMainThread) {
    auto* r = GameObject::Create("nativeBridge")->AddComponent<Receiver>();
    std::thread sender([] {
        parlor_send_message("nativeBridge", "apiGameInfo", "{\"code\":1}");
        parlor_send_message("nativeBridge", "apiCloseGame", "");
    });
    // Joining first means both messages have been sent before the check, so the empty result shows
    // that delivery waits for Step and is not a matter of timing.
    sender.join();
    EXPECT_TRUE(r->got.empty()) << "nothing is delivered outside the frame";
    Step();
    EXPECT_EQ(r->got, (std::vector<std::string>{"apiGameInfo:{\"code\":1}", "apiCloseGame:"}));
    EXPECT_EQ(r->thread, std::this_thread::get_id());

    // Two different failures: an object that exists but does not know the method, and a name that
    // no object has.
    parlor_send_message("nativeBridge", "apiUnknown", "x");
    parlor_send_message("nobody", "apiGameInfo", "x");
    Step();
    EXPECT_TRUE(log.Contains("apiUnknown has no receiver"));
    EXPECT_TRUE(log.Contains("no active object named 'nobody'"));
}

TEST_F(Host, RequestsGoThroughTheInstalledCallFunction) {
    EXPECT_FALSE(HostMessages::CallHost("apiGameInfo", ""));
    std::vector<std::string> calls;
    parlor_set_host_call(
        [](const char* method, const char* parameter, void* user) {
            // The user pointer comes back unchanged and is the only way to reach the vector, since
            // a lambda passed as a C function pointer cannot capture.
            static_cast<std::vector<std::string>*>(user)->push_back(std::string(method) + "(" + parameter + ")");
        },
        &calls);
    EXPECT_TRUE(HostMessages::CallHost("apiSwitchMyMic", "1"));
    EXPECT_EQ(calls, std::vector<std::string>{"apiSwitchMyMic(1)"});
    // Uninstalls the callback before the vector it writes to goes out of scope.
    parlor_set_host_call(nullptr, nullptr);
    EXPECT_FALSE(HostMessages::HasHostCall());
}
