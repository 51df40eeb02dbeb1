#include "hooks/http_connection.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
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
const nlohmann::json BUSY_BODY = {{"error", "server busy"}, {"ok", false}};
// What a chunk that would overrun the body budget stops the parser with.
const error_code OVER_BUDGET = asio::error::no_buffer_space;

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

}  // namespace

// One client connection. Requests are read side by side with other connections on the
// one HTTP thread; each complete request is answered before the next is read.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::shared_ptr<const Endpoint> endpoint, std::shared_ptr<ConnectionPool> pool)
      : socket_(std::move(socket)),
        watchdog_(socket_.get_executor()),
        endpoint_(std::move(endpoint)),
        pool_(std::move(pool)) {
    ++pool_->open;
    // Room for a whole typical hook request in one receive.
    buffer_.reserve(READ_BUFFER_SIZE);
    // Replies are first written at once, without a round through the event loop.
    error_code ignored;
    socket_.non_blocking(true, ignored);
  }

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { close(); }

  void start() {
    // A new connection has the head's time from now, not the idle time.
    phase_ = Phase::HEAD;
    head_deadline_ = Clock::now() + endpoint_->limits.head_timeout;
    next_request();
    watch();
  }

  // Closes the connection now; its pending operations end with it. Safe to repeat.
  void close() {
    if (closed_) return;
    closed_ = true;
    --pool_->open;
    stop_waiting();
    release_body();
    error_code ignored;
    socket_.close(ignored);
    watchdog_.cancel();
  }

 private:
  // WAITING: kept alive, no byte of the next request yet; HEAD: the request's head is on
  // its way; BODY: its body is; ANSWERING: the reply is being written, or the connection
  // lingers before it closes.
  enum class Phase { WAITING, HEAD, BODY, ANSWERING };

  void next_request() {
    parser_.emplace();
    parser_->body_limit(endpoint_->limits.body_limit);
    parser_->header_limit(HEADER_LIMIT);
    // Parse the body straight after the header when it is already in, saving a round
    // through the event loop; the header is still looked at before anything is answered.
    parser_->eager(true);
    parser_->on_chunk_body(chunk_body_);
    header_checked_ = false;
    start_waiting();
    read_some();
  }

  // The connection is one of those that may be closed to make room for a new one.
  void start_waiting() {
    if (!waiting_place_) waiting_place_ = pool_->waiting.insert(pool_->waiting.end(), weak_from_this());
  }

  void stop_waiting() {
    if (!waiting_place_) return;
    pool_->waiting.erase(*waiting_place_);
    waiting_place_.reset();
  }

  // A request's body takes its share of the budget before it is read (all of it when its
  // length is declared: the body is made that large at once), and gives it back once answered.
  bool reserve_body(std::size_t size) {
    if (size <= body_reserved_) return true;
    const HttpLimits& limits = endpoint_->limits;
    const std::size_t room = size <= limits.small_body_limit
                                 ? limits.body_budget
                                 : limits.body_budget - std::min(limits.body_budget, limits.small_body_room);
    const std::size_t others = pool_->body_bytes - body_reserved_;
    if (others > room || size > room - others) return false;
    pool_->body_bytes += size - body_reserved_;
    body_reserved_ = size;
    return true;
  }

  void release_body() {
    pool_->body_bytes -= body_reserved_;
    body_reserved_ = 0;
  }

  // Closes the connection once `deadline` has passed without a newer one being set. A
  // later deadline is only stored (the watchdog wakes at the earlier one and waits on), so
  // a kept-alive request that comes in one piece and is answered at once costs no timer work.
  void set_deadline(Clock::time_point deadline) {
    deadline_ = deadline;
    if (deadline_ < watchdog_.expiry()) watch();
  }

  void watch() {
    watchdog_.expires_at(deadline_);
    watchdog_.async_wait([self = shared_from_this()](error_code error) {
      if (error || self->closed_) return;
      if (Clock::now() < self->deadline_) return self->watch();
      self->close();
    });
  }

  // A body must keep up a least average rate after a grace time: a trickle runs out of
  // time early, however steadily it comes.
  Clock::time_point body_deadline() const {
    const HttpLimits& limits = endpoint_->limits;
    const auto received = static_cast<double>(parser_->get().body().size());
    const auto allowed = std::chrono::duration<double>(received / static_cast<double>(limits.min_body_rate));
    return body_started_ + limits.body_grace + std::chrono::duration_cast<Clock::duration>(allowed);
  }

  // Stores a piece of a chunked body. A chunked body has no length to reserve up front: it
  // reserves what the body will have grown to (the string at least doubles when it grows),
  // and the parser hands over a whole run of chunks before it returns.
  std::size_t take_chunk_body(std::string_view piece, error_code& error) {
    std::string& body = parser_->get().body();
    const std::size_t size = body.size() + piece.size();
    if (!reserve_body(size > body.capacity() ? std::max(size, 2 * body.capacity()) : body.capacity())) {
      error = OVER_BUDGET;
      return 0;
    }
    body.append(piece);
    set_deadline(body_deadline());
    return piece.size();
  }

  void read_some() {
    const HttpLimits& limits = endpoint_->limits;
    const Clock::time_point now = Clock::now();
    if (phase_ == Phase::WAITING && (buffer_.size() > 0 || parser_->got_some())) {
      phase_ = Phase::HEAD;
      head_deadline_ = now + limits.head_timeout;
    }
    switch (phase_) {
      case Phase::WAITING: set_deadline(now + limits.idle_timeout); break;
      case Phase::HEAD: set_deadline(head_deadline_); break;
      case Phase::BODY: set_deadline(body_deadline()); break;
      case Phase::ANSWERING: set_deadline(now + limits.stall_timeout); break;
    }
    http::async_read_some(socket_, buffer_, *parser_,
                          [self = shared_from_this()](error_code error, std::size_t) { self->on_read(error); });
  }

  void on_read(const error_code& error) {
    if (closed_) return;
    if (error == http::error::body_limit) {
      return reply_and_close(respond_json(request_so_far(), http::status::payload_too_large, PAYLOAD_TOO_LARGE_BODY));
    }
    if (error == OVER_BUDGET) return refuse_busy();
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
      stop_waiting();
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
    if (parser_->is_done()) return true;
    phase_ = Phase::BODY;
    body_started_ = Clock::now();
    if (const auto length = parser_->content_length(); length && !reserve_body(static_cast<std::size_t>(*length))) {
      refuse_busy();
      return false;
    }
    if (!expects_continue(request)) return true;
    if (!wants_body(request)) {
      // The client waits for our word before sending a body nobody reads: answer now, and
      // close, since the body may still come.
      reply_and_close(handle_request(request, *endpoint_));
      return false;
    }
    send_continue();
    return false;
  }

  void refuse_busy() { reply_and_close(respond_json(request_so_far(), http::status::service_unavailable, BUSY_BODY)); }

  void send_continue() {
    set_deadline(Clock::now() + endpoint_->limits.stall_timeout);
    asio::async_write(socket_, asio::buffer(CONTINUE_REPLY),
                      [self = shared_from_this()](error_code error, std::size_t) {
                        if (error) return self->close();
                        self->read_some();
                      });
  }

  void answer() {
    Response response;
    {
      const Request request = parser_->release();
      response = handle_request(request, *endpoint_);
    }
    release_body();
    write(std::move(response), false);
  }

  const Request& request_so_far() const {
    static const Request NO_HEADER;
    if (parser_->is_header_done()) return parser_->get();
    return NO_HEADER;
  }

  void reply_and_close(Response response) { write(std::move(response), true); }

  void write(Response response, bool close_after) {
    phase_ = Phase::ANSWERING;
    stop_waiting();
    if (close_after) response.keep_alive(false);
    keep_alive_ = response.keep_alive();
    serialize_reply(response, reply_);
    // A small reply nearly always fits the socket's send buffer at once.
    error_code error;
    const std::size_t written = socket_.write_some(asio::buffer(reply_), error);
    if (error && error != asio::error::would_block) return close();
    if (written == reply_.size()) return after_reply();
    set_deadline(Clock::now() + endpoint_->limits.stall_timeout);
    asio::async_write(socket_, asio::buffer(reply_) + written,
                      [self = shared_from_this()](error_code error, std::size_t) {
                        if (error) return self->close();
                        self->after_reply();
                      });
  }

  void after_reply() {
    if (!keep_alive_) return linger();
    phase_ = Phase::WAITING;
    next_request();
  }

  void linger() {
    release_body();
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    set_deadline(Clock::now() + LINGER_TIMEOUT);
    drain();
  }

  void drain() {
    socket_.async_read_some(asio::buffer(drain_buffer_), [self = shared_from_this()](error_code error, std::size_t) {
      if (error) return self->close();
      self->drain();
    });
  }

  tcp::socket socket_;
  asio::steady_timer watchdog_;
  Clock::time_point deadline_;
  std::shared_ptr<const Endpoint> endpoint_;
  std::shared_ptr<ConnectionPool> pool_;
  std::optional<std::list<std::weak_ptr<Connection>>::iterator> waiting_place_;
  Phase phase_ = Phase::HEAD;
  Clock::time_point head_deadline_;
  Clock::time_point body_started_;
  std::size_t body_reserved_ = 0;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  // Kept here: the parser holds on to it by reference.
  std::function<std::size_t(std::uint64_t, std::string_view, error_code&)> chunk_body_ =
      [this](std::uint64_t, std::string_view piece, error_code& error) { return take_chunk_body(piece, error); };
  bool header_checked_ = false;
  bool keep_alive_ = true;
  bool closed_ = false;
  std::string reply_;
  std::array<char, 4096> drain_buffer_{};
};

void serve_connection(tcp::socket socket, std::shared_ptr<const Endpoint> endpoint,
                      std::shared_ptr<ConnectionPool> pool) {
  while (pool->open >= endpoint->limits.max_connections && !pool->waiting.empty()) {
    if (const std::shared_ptr<Connection> longest_waiting = pool->waiting.front().lock()) {
      longest_waiting->close();
    } else {
      pool->waiting.pop_front();
    }
  }
  std::make_shared<Connection>(std::move(socket), std::move(endpoint), std::move(pool))->start();
}

}  // namespace zindle::http_detail
