#include "hooks/http_connection.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zindle::http_detail {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t HEADER_LIMIT = 64 * 1024;
constexpr std::size_t READ_BUFFER_SIZE = 16 * 1024;
// A closing connection goes on reading (and discarding) what the client still sends for
// this long: closing with unread data resets the connection, and the reset can destroy
// the reply before the client has read it.
constexpr auto LINGER_TIMEOUT = std::chrono::seconds(2);
constexpr std::string_view CONTINUE_REPLY = "HTTP/1.1 100 Continue\r\n\r\n";

const nlohmann::json PAYLOAD_TOO_LARGE_BODY = {{"error", "payload too large"}, {"ok", false}};
const nlohmann::json BAD_REQUEST_BODY = {{"error", "bad request"}, {"ok", false}};
const nlohmann::json FORBIDDEN_BODY = {{"error", "forbidden"}, {"ok", false}};

bool is_parse_error(const error_code& error) {
  return error.category() == make_error_code(http::error::bad_method).category();
}

bool expects_continue(const RequestHeader& header) {
  return header.version() >= 11 && beast::iequals(header[http::field::expect], "100-continue");
}

// The reply's bytes exactly as Beast's serializer writes them (start line, the fields in
// their order, a blank line, the body), in one string: for a reply this small, Beast's
// buffer-sequence serializer costs more than all the rest of writing it.
void serialize_reply(const Response& response, std::string& out) {
  const unsigned version = response.version();
  const unsigned status = response.result_int();
  out.clear();
  out += "HTTP/";
  out += static_cast<char>('0' + version / 10);
  out += '.';
  out += static_cast<char>('0' + version % 10);
  out += ' ';
  out += static_cast<char>('0' + status / 100);
  out += static_cast<char>('0' + status / 10 % 10);
  out += static_cast<char>('0' + status % 10);
  out += ' ';
  out += response.reason();
  out += "\r\n";
  for (const auto& field : response) {
    out += field.name_string();
    out += ": ";
    out += field.value();
    out += "\r\n";
  }
  out += "\r\n";
  out += response.body();
}

// One client connection. Requests are read side by side with other connections on the
// one HTTP thread; each complete request is answered before the next is read.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::shared_ptr<const Endpoint> endpoint)
      : socket_(std::move(socket)), watchdog_(socket_.get_executor()), endpoint_(std::move(endpoint)) {
    // Room for a whole typical hook request in one receive.
    buffer_.reserve(READ_BUFFER_SIZE);
    // Replies are first written at once, without a round through the event loop.
    error_code ignored;
    socket_.non_blocking(true, ignored);
  }

  void start() {
    next_request();
    watch();
  }

 private:
  void next_request() {
    parser_.emplace();
    parser_->body_limit(endpoint_->limits.body_limit);
    parser_->header_limit(HEADER_LIMIT);
    // Parse the body straight after the header when it is already in, saving a round
    // through the event loop; the header is still looked at before anything is answered.
    parser_->eager(true);
    header_checked_ = false;
    read_some();
  }

  // Gives the current step `timeout` to make progress. A later deadline is only stored (the
  // watchdog wakes at the earlier one and waits on), so a kept-alive request that comes in
  // one piece and is answered at once costs no timer work at all.
  void set_deadline(Clock::duration timeout) {
    deadline_ = Clock::now() + timeout;
    if (deadline_ < watchdog_.expiry()) watch();
  }

  // Closes the connection once the deadline has passed without a newer one being set.
  void watch() {
    watchdog_.expires_at(deadline_);
    watchdog_.async_wait([self = shared_from_this()](error_code error) {
      if (error || !self->socket_.is_open()) return;
      if (Clock::now() < self->deadline_) return self->watch();
      self->close();
    });
  }

  void read_some() {
    const bool idle = buffer_.size() == 0 && !parser_->got_some();
    set_deadline(idle ? endpoint_->limits.idle_timeout : endpoint_->limits.stall_timeout);
    http::async_read_some(socket_, buffer_, *parser_,
                          [self = shared_from_this()](error_code error, std::size_t) { self->on_read(error); });
  }

  void on_read(const error_code& error) {
    if (error == http::error::body_limit) {
      return reply_and_close(respond_json(request_so_far(), http::status::payload_too_large, PAYLOAD_TOO_LARGE_BODY));
    }
    if (error == http::error::end_of_stream || error == http::error::partial_message) {
      return close();
    }
    if (is_parse_error(error)) {
      return reply_and_close(respond_json(request_so_far(), http::status::bad_request, BAD_REQUEST_BODY));
    }
    // Timeouts (the watchdog has closed the socket already) and resets.
    if (error) return close();
    if (parser_->is_header_done() && !header_checked_) {
      header_checked_ = true;
      if (!check_header()) return;
    }
    if (parser_->is_done()) return answer();
    read_some();
  }

  // Refuses or acknowledges the request as soon as its header is in; returns whether to
  // go on reading it here.
  bool check_header() {
    const Request& request = parser_->get();
    if (is_forbidden(request)) {
      reply_and_close(respond_json(request, http::status::forbidden, FORBIDDEN_BODY));
      return false;
    }
    if (parser_->is_done() || !expects_continue(request)) return true;
    if (!wants_body(request)) {
      // The client waits for our word before sending a body nobody reads: answer now, and
      // close, since the body may still come.
      reply_and_close(handle_request(request, *endpoint_));
      return false;
    }
    send_continue();
    return false;
  }

  void send_continue() {
    set_deadline(endpoint_->limits.stall_timeout);
    asio::async_write(socket_, asio::buffer(CONTINUE_REPLY),
                      [self = shared_from_this()](error_code error, std::size_t) {
                        if (error) return self->close();
                        self->read_some();
                      });
  }

  void answer() {
    const Request request = parser_->release();
    write(handle_request(request, *endpoint_), false);
  }

  const Request& request_so_far() const {
    static const Request NO_HEADER;
    if (parser_->is_header_done()) return parser_->get();
    return NO_HEADER;
  }

  void reply_and_close(Response response) { write(std::move(response), true); }

  void write(Response response, bool close_after) {
    if (close_after) response.keep_alive(false);
    keep_alive_ = response.keep_alive();
    serialize_reply(response, reply_);
    // A small reply nearly always fits the socket's send buffer at once.
    error_code error;
    const std::size_t written = socket_.write_some(asio::buffer(reply_), error);
    if (error && error != asio::error::would_block) return close();
    if (written == reply_.size()) return after_reply();
    set_deadline(endpoint_->limits.stall_timeout);
    asio::async_write(socket_, asio::buffer(reply_) + written,
                      [self = shared_from_this()](error_code error, std::size_t) {
                        if (error) return self->close();
                        self->after_reply();
                      });
  }

  void after_reply() {
    if (!keep_alive_) return linger();
    next_request();
  }

  void linger() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    set_deadline(LINGER_TIMEOUT);
    drain();
  }

  void drain() {
    socket_.async_read_some(asio::buffer(drain_buffer_), [self = shared_from_this()](error_code error, std::size_t) {
      if (error) return self->close();
      self->drain();
    });
  }

  void close() {
    error_code ignored;
    socket_.close(ignored);
    watchdog_.cancel();
  }

  tcp::socket socket_;
  asio::steady_timer watchdog_;
  Clock::time_point deadline_;
  std::shared_ptr<const Endpoint> endpoint_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool header_checked_ = false;
  bool keep_alive_ = true;
  std::string reply_;
  std::array<char, 4096> drain_buffer_{};
};

}  // namespace

void serve_connection(tcp::socket socket, std::shared_ptr<const Endpoint> endpoint) {
  std::make_shared<Connection>(std::move(socket), std::move(endpoint))->start();
}

}  // namespace zindle::http_detail
