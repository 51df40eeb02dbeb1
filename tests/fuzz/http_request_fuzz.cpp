// Any bytes sent to the endpoint, which then hears the end of the client's sending: what
// comes back is whole replies, one after another, and then the connection closes; never a
// crash or a connection left hanging.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "hooks/asio_compat.h"
#include "hooks/http_server.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct Server {
  Server() {
    zindle::HttpLimits limits;
    limits.body_limit = 4096;
    limits.head_timeout = std::chrono::seconds(2);
    limits.body_grace = std::chrono::seconds(2);
    auto binding = zindle::bind_http_server(0, limits);
    if (!binding.server) std::abort();
    port = zindle::http_server_port(*binding.server);
    std::thread([server = *binding.server, channel = channel, listening = listening] {
      zindle::run_http(server, channel, listening, [] { return nlohmann::json::object(); });
    }).detach();
  }
  std::shared_ptr<zindle::HookChannel> channel = std::make_shared<zindle::HookChannel>();
  std::shared_ptr<std::atomic<bool>> listening = std::make_shared<std::atomic<bool>>(true);
  std::uint16_t port = 0;
};

// Whether `text` is a run of whole HTTP/1.x replies, each with a body of its Content-Length.
bool whole_replies(std::string_view text) {
  while (!text.empty()) {
    if (!text.starts_with("HTTP/1.")) return false;
    const std::size_t head_end = text.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return false;
    const std::string_view head = text.substr(0, head_end + 4);
    std::size_t length = 0;
    if (const std::size_t at = head.find("\r\nContent-Length: "); at != std::string_view::npos) {
      length = std::strtoul(std::string(head.substr(at + 18, 12)).c_str(), nullptr, 10);
    }
    text.remove_prefix(head.size());
    // A reply to HEAD and an interim 100 Continue carry no body; every body is JSON.
    if (text.empty() || text.starts_with("HTTP/1.")) continue;
    if (text.size() < length) return false;
    text.remove_prefix(length);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Server server;
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code error;
  // Thousands of connections a second use up the client's ports for a moment (TIME_WAIT):
  // connecting again after a pause is the client's affair, a server that never accepts is not.
  for (int attempt = 0; attempt < 100; ++attempt) {
    socket = tcp::socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), server.port), error);
    if (!error) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (error) std::abort();
  asio::write(socket, asio::buffer(data, size), error);
  socket.shutdown(tcp::socket::shutdown_send, error);
  std::string received;
  char chunk[4096];
  bool done = false;
  std::function<void()> read_on = [&] {
    socket.async_read_some(asio::buffer(chunk), [&](boost::system::error_code read_error, std::size_t n) {
      received.append(chunk, n);
      if (read_error) {
        done = true;
        return;
      }
      read_on();
    });
  };
  read_on();
  io.run_for(std::chrono::seconds(5));
  if (!done) std::abort();  // the server left the connection open
  if (!whole_replies(received)) std::abort();
  while (server.channel->try_receive()) {
  }
  return 0;
}
