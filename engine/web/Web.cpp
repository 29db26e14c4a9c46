#include "engine/web/Web.h"

#include "engine/base/FrameHooks.h"
#include "engine/web/detail/Loop.h"

#include <boost/asio/executor_work_guard.hpp>

namespace Engine::Web {
namespace {

int g_hook = 0;

} // namespace

namespace Detail {

namespace {

struct Loop {
    // One thread runs the handlers; only the resolver's own thread posts to the
    // scheduler, so the reactor needs no locking but the scheduler does.
    boost::asio::io_context io{BOOST_ASIO_CONCURRENCY_HINT_UNSAFE_IO};
    // Keeps poll() from ever seeing "out of work" and stopping the loop.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
};

} // namespace

boost::asio::io_context& Io() {
    static Loop* loop = new Loop;
    return loop->io;
}

} // namespace Detail

void Poll() {
    Detail::Io().poll();
    Detail::PollHttp();
}

void Install() {
    // Replace rather than skip: the engine forgets its frame hooks when it
    // stops, so an id from an earlier run may no longer be registered.
    if (g_hook != 0) FrameHooks::Remove(g_hook);
    g_hook = FrameHooks::Add(FramePhase::Events, [] { Poll(); });
}

void Uninstall() {
    if (g_hook == 0) return;
    FrameHooks::Remove(g_hook);
    g_hook = 0;
}

bool IsInstalled() { return g_hook != 0; }

void Shutdown() {
    Detail::ShutdownSockets();
    Detail::ShutdownHttp();
    // Let the cancelled operations complete so their connections are freed.
    for (int i = 0; i < 8; ++i) Detail::Io().poll();
}

} // namespace Engine::Web
