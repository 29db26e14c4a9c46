// Binary 100-byte messages from a local server: through NetworkManager to its
// message callback, against bare Beast clients reading the same stream (an
// asynchronous read chain, and a blocking read loop), in one run. Prints the
// ratios of the message rates at the end.
#include "bench/support/RatioReporter.h"
#include "engine/web/Web.h"
#include "engine/web/peers/Peer.h"
#include "framework/core/VLog.h"
#include "net/NetworkManager.h"

#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>

namespace {

// Blast() asks for this many messages and the read loops wait for the same number, so both sides
// must keep using this one constant.
constexpr int kMessages = 50000;
constexpr int kSize = 100;

// The function-local static starts the peer on the first call and keeps it until the program
// exits, so all three benchmarks talk to one server process. A caller that reaches it before its
// timed loop keeps the start-up cost out of the figures.
Parlor::Testing::Peer& Server() {
    static Parlor::Testing::Peer peer({Parlor::Testing::PeerScript("engine/web", "ws_peer.py"), "echo"});
    return peer;
}

// Gives "blast:50000:100" with the constants above: one short request that is answered by the
// whole stream of one iteration.
std::string Blast() { return "blast:" + std::to_string(kMessages) + ":" + std::to_string(kSize); }

void BM_NetworkManagerToCallback(benchmark::State& state) {
    using VFramework::Network::NetworkManager;
    auto nm = std::make_unique<NetworkManager>();
    bool open = false;
    long received = 0;
    nm->ScirptsOnOpenCallback.Add([&] { open = true; });
    nm->ScirptsMessageReceivedCallback.Add(
        [&](const std::string&, const std::vector<uint8_t>& body) { received += long(body.size() > 0); });
    nm->ConnectServer("127.0.0.1", std::to_string(Server().port()));
    // The connection completes through callbacks, so they are pumped until the open callback has
    // set the flag; the first request is sent only after that.
    Parlor::Testing::PumpUntil([&] { return open; });
    for (auto _ : state) {
        // Cleared before the request goes out, so that each iteration waits for its own 50,000
        // messages. The callback raises the count while Poll runs in the loop below.
        received = 0;
        nm->SendStringMessage(Blast());
        while (received < kMessages) Engine::Web::Poll();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    nm->Release();
    Engine::Web::Shutdown();
}

void BM_BareBeastLoop(benchmark::State& state) {
    namespace net = boost::asio;
    namespace ws = boost::beast::websocket;
    net::io_context io;
    net::ip::tcp::resolver resolver(io);
    ws::stream<boost::beast::tcp_stream> stream(io);
    auto results = resolver.resolve("127.0.0.1", std::to_string(Server().port()));
    boost::beast::get_lowest_layer(stream).connect(results);
    stream.handshake("127.0.0.1", "/");
    boost::beast::flat_buffer buffer;
    for (auto _ : state) {
        stream.text(true);
        // The temporary string lives until the end of this statement, which is long enough for a
        // blocking write. An asynchronous write would need the string kept alive until its
        // completion.
        stream.write(net::buffer(Blast()));
        long received = 0;
        while (received < kMessages) {
            stream.read(buffer);
            received += long(buffer.size() > 0);
            // A read appends to the buffer, so each message is dropped once counted. Without this
            // the buffer would grow by 100 bytes a message, 5,000,000 bytes per iteration.
            buffer.consume(buffer.size());
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    boost::beast::error_code ec;
    // The overload with an error code keeps a failed close from throwing.
    stream.close(ws::close_code::normal, ec);
}

// The same stream read by a bare asynchronous Beast read chain: what a client
// that must not block the main thread costs before anything of the module's.
void BM_BareBeastAsyncLoop(benchmark::State& state) {
    namespace net = boost::asio;
    namespace ws = boost::beast::websocket;
    net::io_context io;
    net::ip::tcp::resolver resolver(io);
    ws::stream<boost::beast::tcp_stream> stream(io);
    boost::beast::get_lowest_layer(stream).connect(resolver.resolve("127.0.0.1", std::to_string(Server().port())));
    stream.handshake("127.0.0.1", "/");
    boost::beast::flat_buffer buffer;
    long received = 0;
    // Each completion handler starts the next read, so one read at most is outstanding. The name
    // is a std::function captured by reference because the lambda has to refer to itself. At the
    // last message no new read is started, which leaves the context without work and lets run()
    // return.
    std::function<void()> next = [&] {
        stream.async_read(buffer, [&](boost::beast::error_code ec, size_t) {
            if (ec) return;
            received += long(buffer.size() > 0);
            buffer.consume(buffer.size());
            if (received < kMessages) next();
        });
    };
    for (auto _ : state) {
        received = 0;
        stream.text(true);
        stream.write(net::buffer(Blast()));
        next();
        // The previous run() left the context stopped when its work ran out. Without the restart,
        // run() would return at once from the second iteration on and read nothing.
        io.restart();
        io.run();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    boost::beast::error_code ec;
    stream.close(ws::close_code::normal, ec);
}

BENCHMARK(BM_NetworkManagerToCallback)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BareBeastAsyncLoop)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BareBeastLoop)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Parlor::Bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The key is the registered name plus the suffix that MinTime(1.0) adds, so changing the
    // minimum time means changing these strings too. A benchmark left out by a filter reads as 0
    // here, and the ratios are then not printed.
    double module = reporter.rates["BM_NetworkManagerToCallback/min_time:1.000"];
    double async = reporter.rates["BM_BareBeastAsyncLoop/min_time:1.000"];
    double sync = reporter.rates["BM_BareBeastLoop/min_time:1.000"];
    if (module > 0 && async > 0 && sync > 0)
        std::printf("messages/s: module %.0f, bare Beast async %.0f (ratio %.2f, goal >= 0.70), "
                    "bare Beast blocking %.0f (ratio %.2f)\n",
                    module, async, module / async, sync, module / sync);
    return 0;
}
