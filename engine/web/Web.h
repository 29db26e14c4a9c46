#pragma once
// The web client's frame contract. Every WebSocket and HTTP event of the
// process is raised from Poll(), on the thread that calls it (the main thread);
// nothing runs in the background apart from the libraries' own name lookups.
//
//   Engine::Web::Install();   // once: Poll() runs in FramePhase::Events of every frame
//   ...                       // or, without the frame loop (tests), call Poll() yourself
//   Engine::Web::Shutdown();  // drops every connection and request without events
#include "engine/web/Event.h"
#include "engine/web/HttpRequest.h"
#include "engine/web/WebSocket.h"

namespace Engine::Web {

// Runs every ready network handler and finishes completed HTTP transfers.
// Never blocks.
void Poll();

// Hooks Poll() into the frame's events step; a second call does nothing.
void Install();
void Uninstall();
bool IsInstalled();

// Closes every live connection and aborts every HTTP request without raising
// their events (engine shutdown, end of a test).
void Shutdown();

} // namespace Engine::Web
