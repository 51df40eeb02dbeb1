#include "hooks/http_server.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "hooks/http_connection.h"
#include "hooks/hook_event.h"

namespace zindle {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace http_detail;

constexpr int LISTEN_BACKLOG = 128;
// Descriptors kept for everything but connections: the listening socket, the display,
// transcripts and settings being read, the standard streams.
constexpr std::uint64_t DESCRIPTORS_FOR_THE_REST = 100;
constexpr std::size_t FEWEST_CONNECTIONS = 16;
// After a failed accept (out of descriptors, say), wait before trying again instead of spinning.
constexpr auto ACCEPT_RETRY_DELAY = std::chrono::milliseconds(50);

struct HttpServerState {
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  HttpLimits limits;
  std::uint16_t port = 0;  // kept apart so other threads never touch the acceptor
};

namespace http_detail {
namespace {

// Built once: a JSON value from an initializer list costs more than the rest of a reply.
const nlohmann::json OK_BODY = {{"ok", true}};
const nlohmann::json PAUSED_BODY = {{"ok", true}, {"paused", true}};
const nlohmann::json MISSING_SESSION_BODY = {{"error", "missing session_id"}, {"ok", false}};
const nlohmann::json NOT_FOUND_BODY = {{"error", "not found"}, {"ok", false}};

// The target with every trailing "/" removed; nothing else is normalised.
std::string_view route_path(std::string_view target) {
  while (!target.empty() && target.back() == '/') target.remove_suffix(1);
  return target;
}

enum class Route { HEALTH, STATE_SNAPSHOT, HOOK, NOT_FOUND };

Route route_of(const RequestHeader& request) {
  const std::string_view path = route_path(request.target());
  if (request.method() == http::verb::get && path == "/health") return Route::HEALTH;
  if (request.method() == http::verb::get && path == "/state") return Route::STATE_SNAPSHOT;
  if (request.method() == http::verb::post && path == "/state") return Route::HOOK;
  return Route::NOT_FOUND;
}

bool is_decimal_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "127.0.0.1", "localhost" or "[::1]", each with or without ":port".
bool is_loopback_host(std::string_view host) {
  std::string_view name = host;
  std::string_view rest;
  const std::size_t name_end = host.starts_with('[') ? host.find(']') : host.find(':');
  if (name_end != std::string_view::npos) {
    const std::size_t split = host.starts_with('[') ? name_end + 1 : name_end;
    name = host.substr(0, split);
    rest = host.substr(split);
  }
  if (!rest.empty() && !(rest.front() == ':' && is_decimal_port(rest.substr(1)))) return false;
  return name == "127.0.0.1" || name == "[::1]" || boost::beast::iequals(name, "localhost");
}

Response handle_hook(const Request& request, const Endpoint& endpoint) {
  // No separate UTF-8 check: the parser refuses invalid UTF-8 anywhere in the body, which
  // is the same outcome as parsing an empty text.
  HookEvent event = parse_hook_event(request.body()).value_or(HookEvent{});
  if (event.session_id.empty()) {
    return respond_json(request, http::status::bad_request, MISSING_SESSION_BODY);
  }
  if (!endpoint.listening->load()) {
    return respond_json(request, http::status::ok, PAUSED_BODY);
  }
  std::string session_id = event.session_id;
  // A closed receiver drops the event; the client is answered the same.
  endpoint.channel->send(AppEvent{std::move(session_id), std::move(event)});
  return respond_json(request, http::status::ok, OK_BODY);
}

}  // namespace

Response respond_json(const Request& request, http::status status, const nlohmann::json& value) {
  std::string text;
  try {
    text = value.dump();
  } catch (const nlohmann::json::exception&) {
    text = "{}";
  }
  Response response{status, request.version()};
  response.set(http::field::content_type, "application/json; charset=utf-8");
  response.keep_alive(request.keep_alive());
  response.content_length(text.size());
  // A reply to HEAD announces its length but carries no body, or the next reply on the
  // connection would be read as this one's body.
  if (request.method() != http::verb::head) response.body() = std::move(text);
  return response;
}

bool is_forbidden(const RequestHeader& request) {
  if (request.count(http::field::origin) != 0) return true;
  const std::size_t hosts = request.count(http::field::host);
  if (hosts == 0) return request.version() >= 11;
  return hosts > 1 || !is_loopback_host(request[http::field::host]);
}

bool wants_body(const RequestHeader& request) { return route_of(request) == Route::HOOK; }

Response handle_request(const Request& request, const Endpoint& endpoint) {
  switch (route_of(request)) {
    case Route::HEALTH: return respond_json(request, http::status::ok, OK_BODY);
    case Route::STATE_SNAPSHOT: return respond_json(request, http::status::ok, {{"states", endpoint.state_provider()}});
    case Route::HOOK: return handle_hook(request, endpoint);
    case Route::NOT_FOUND: break;
  }
  return respond_json(request, http::status::not_found, NOT_FOUND_BODY);
}

}  // namespace http_detail

namespace {

void accept_next(tcp::acceptor& acceptor, std::shared_ptr<const Endpoint> endpoint,
                 std::shared_ptr<ConnectionPool> pool) {
  acceptor.async_accept([&acceptor, endpoint, pool](boost::system::error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (error) {
      auto timer = std::make_shared<asio::steady_timer>(acceptor.get_executor(), ACCEPT_RETRY_DELAY);
      timer->async_wait(
          [&acceptor, endpoint, pool, timer](boost::system::error_code) { accept_next(acceptor, endpoint, pool); });
      return;
    }
    // Nagle's algorithm with the client's delayed ACK would hold each kept-alive reply ~40 ms.
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    serve_connection(std::move(socket), endpoint, pool);
    accept_next(acceptor, endpoint, pool);
  });
}

}  // namespace

std::string bind_error_text(int code, std::string_view system_text) {
  // Windows' own wording; Wine has no message table for Winsock and says "Unknown error (N)".
  constexpr int WINSOCK_ACCESS_DENIED = 10013;
  constexpr int WINSOCK_ADDRESS_IN_USE = 10048;
  const bool has_text = !system_text.empty() && !system_text.starts_with("Unknown error");
  if (!has_text && code == WINSOCK_ADDRESS_IN_USE) {
    return "Only one usage of each socket address (protocol/network address/port) is normally permitted.";
  }
  if (!has_text && code == WINSOCK_ACCESS_DENIED) {
    return "An attempt was made to access a socket in a way forbidden by its access permissions.";
  }
  return std::string(system_text);
}

HttpBinding bind_http_server(std::uint16_t port, HttpLimits limits) {
  auto state = std::make_shared<HttpServerState>();
  state->limits = limits;
  const tcp::endpoint address(asio::ip::make_address_v4("127.0.0.1"), port);
  boost::system::error_code error;
  state->acceptor.open(address.protocol(), error);
#ifndef _WIN32
  // Lets a restarted instance bind while old connections linger in TIME_WAIT. On Windows
  // the same option would let two instances share the port, so it stays off there.
  if (!error) state->acceptor.set_option(tcp::acceptor::reuse_address(true), error);
#endif
  if (!error) state->acceptor.bind(address, error);
  if (!error) state->acceptor.listen(LISTEN_BACKLOG, error);
  if (!error) state->port = state->acceptor.local_endpoint(error).port();
  if (error) return HttpBinding{std::nullopt, bind_error_text(error.value(), error.message())};
  return HttpBinding{HttpServer{std::move(state)}, {}};
}

std::size_t connection_cap_for(std::uint64_t descriptor_limit) {
  const std::uint64_t room =
      descriptor_limit > DESCRIPTORS_FOR_THE_REST ? descriptor_limit - DESCRIPTORS_FOR_THE_REST : 0;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(room, FEWEST_CONNECTIONS, HttpLimits{}.max_connections));
}

std::uint16_t http_server_port(const HttpServer& server) { return server.state->port; }

void stop_http(const HttpServer& server) { server.state->io.stop(); }

void run_http(HttpServer server, std::shared_ptr<HookChannel> channel, std::shared_ptr<std::atomic<bool>> listening,
              StateProvider state_provider) {
  HttpServerState& state = *server.state;
  auto endpoint = std::make_shared<const Endpoint>(
      Endpoint{std::move(channel), std::move(listening), std::move(state_provider), state.limits});
  accept_next(state.acceptor, endpoint, std::make_shared<ConnectionPool>());
  state.io.run();
  boost::system::error_code ignored;
  state.acceptor.close(ignored);
}

}  // namespace zindle
