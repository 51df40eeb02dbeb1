// The loopback HTTP endpoint that receives Claude Code's hook notifications.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/shared_state.h"

namespace zindle {

// Copies published_state for GET /state.
using StateProvider = std::function<nlohmann::json()>;

// How long a connection may wait and how much one request may carry.
struct HttpLimits {
  std::size_t body_limit = std::size_t{64} << 20;
  // Between requests on a kept-alive connection.
  std::chrono::milliseconds idle_timeout = std::chrono::minutes(5);
  // For a request's head to arrive whole, from its first byte (or from the connection).
  std::chrono::milliseconds head_timeout = std::chrono::seconds(10);
  // A body may take this long plus its length at min_body_rate (bytes per second).
  std::chrono::milliseconds body_grace = std::chrono::seconds(10);
  std::size_t min_body_rate = 64 * 1024;
  // Without progress while a reply is written.
  std::chrono::milliseconds stall_timeout = std::chrono::seconds(30);
  // Open connections; at the cap the one that has waited longest for a request is closed.
  std::size_t max_connections = 900;
  // What all bodies being read may hold together. Bodies above small_body_limit may not
  // take the last small_body_room of it, which keeps room for hook bodies.
  std::size_t body_budget = std::size_t{256} << 20;
  std::size_t small_body_limit = std::size_t{1} << 20;
  std::size_t small_body_room = std::size_t{64} << 20;
};

// The connection cap that leaves room for the rest of the program's descriptors.
std::size_t connection_cap_for(std::uint64_t descriptor_limit);

struct HttpServerState;

// The listening socket on 127.0.0.1 and the event loop that serves it. Copies share one
// server, so a test can keep a copy to learn the port and to stop it.
struct HttpServer {
  std::shared_ptr<HttpServerState> state;
};

// A bound server, or the system's text for why binding failed.
struct HttpBinding {
  std::optional<HttpServer> server;
  std::string error;
};

// The system's text for a failed bind, or the standard English sentence for the common
// Winsock codes (address in use, access denied) where the system gives none.
std::string bind_error_text(int code, std::string_view system_text);

// Binds 127.0.0.1:port (0 picks a free port) and starts listening; no request is served
// before run_http.
HttpBinding bind_http_server(std::uint16_t port, HttpLimits limits = {});

// The port the server listens on.
std::uint16_t http_server_port(const HttpServer& server);

// Makes run_http return soon; safe from any thread.
void stop_http(const HttpServer& server);

// The HTTP thread's body: serves every connection on the calling thread until stop_http,
// then closes the listening socket.
void run_http(HttpServer server, std::shared_ptr<HookChannel> channel, std::shared_ptr<std::atomic<bool>> listening,
              StateProvider state_provider);

}  // namespace zindle
