#pragma once
// Starting a story without a host, the way the test panel does: build the
// game record from the simulated game information, apply the panel's edits,
// wrap it in a reply envelope and hand it to the bridge's game-information
// request, which in simulation mode delivers it as the host's reply.
#include <string>

namespace VFramework {

struct SimulatedStart {
    std::string story;      // display title; looked up in the story bundle table
    std::string bundle;     // bundle name; when set, used instead of the lookup
    int players = 1;        // Play: player seats kept
    bool hasMaster = false; // Play: the story has a game-master seat (entry 0)
    int dmIndex = 0;        // Play: the game-master switch (0 or 2 keep the host)
    std::string role = "1";
    std::string room = "1";
    std::string gameAddr; // Play: host:port of the game server
    bool local = false;   // the Local flow instead of Play

    // Builds and sends; false (with `error`) for bad input, nothing sent.
    bool Enter(std::string* error) const;
    // The reply envelope text Enter would send.
    bool BuildReply(std::string& reply, std::string* error) const;
};

} // namespace VFramework
