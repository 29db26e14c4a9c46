#pragma once
// Private to engine/web: the one event loop every connection runs on.
#include <boost/asio/io_context.hpp>

namespace Engine::Web::Detail {

// Never destroyed, so connections held by static objects can end safely at exit.
boost::asio::io_context& Io();
// Drives the curl multi handle; part of Poll().
void PollHttp();
void ShutdownHttp();
void ShutdownSockets();

} // namespace Engine::Web::Detail
