// Internal to the HTTP endpoint: what a connection needs from the routes, and the
// connection itself.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hooks/asio_compat.h"
#include "hooks/http_server.h"
#include "model/shared_state.h"

namespace zindle::http_detail {

namespace http = boost::beast::http;

using Request = http::request<http::string_body>;
using RequestHeader = http::request_header<>;
using Response = http::response<http::string_body>;

// Everything the routes read, shared by all connections of one server.
struct Endpoint {
  std::shared_ptr<HookChannel> channel;
  std::shared_ptr<std::atomic<bool>> listening;
  StateProvider state_provider;
  HttpLimits limits;
};

// The one place replies are built: compact JSON with sorted keys, kept alive as the
// request asks (a connection that closes after the reply overrides that).
Response respond_json(const Request& request, http::status status, const nlohmann::json& value);

// True when the request may come from a web page: an Origin header, or a Host that is not
// a loopback name (a missing Host is accepted only from HTTP/1.0 clients).
bool is_forbidden(const RequestHeader& request);

// True for the one route that reads its body (POST /state).
bool wants_body(const RequestHeader& request);

// Answers one complete request, passing an accepted hook notification on.
Response handle_request(const Request& request, const Endpoint& endpoint);

class Connection;

// What the connections of one server share on its thread: the open connections waiting for
// a request, longest waiting first, and the body bytes all of them hold.
struct ConnectionPool {
  std::size_t open = 0;
  std::list<std::weak_ptr<Connection>> waiting;
  std::size_t body_bytes = 0;
};

// Serves one accepted connection until it closes; owns itself through its pending
// operations. At the cap of open connections the one waiting longest is closed first.
void serve_connection(boost::asio::ip::tcp::socket socket, std::shared_ptr<const Endpoint> endpoint,
                      std::shared_ptr<ConnectionPool> pool);

}  // namespace zindle::http_detail
