/*
 * Drives the hook endpoint over real loopback sockets and compares its replies byte for byte with
 * replies built here. Each endpoint test runs a server on its own thread and port, and talks to it
 * through blocking clients that send raw text, so malformed requests go out as easily as good
 * ones. Results come back two ways: as reply text cut from a client's receive buffer, and as
 * events on a channel shared with the server, drained once the reply has been read. States and the
 * listening flag travel the other way, from the test to the server. The tests at the end bind
 * without serving and check how a failure is worded.
 */
#include "hooks/http_server.h"

#include <array>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hooks/asio_compat.h"

namespace zindle {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// Generous: only a broken server makes a client wait this long.
constexpr auto CLIENT_TIMEOUT = std::chrono::seconds(10);
// Carries its own line ending, so it can be joined to other header lines as it is. Requests that
// need a different Host, or none, are written out in full instead.
constexpr const char* HOST = "Host: 127.0.0.1\r\n";

// Binary mode keeps the fixture's bytes as they are on disk, so the length computed from them
// matches what is sent. A file that cannot be opened yields an empty string, which then shows up
// as a wrong reply rather than as a read error.
std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(ZINDLE_TEST_DATA) + "/hooks/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Content-Length is taken from the body, so it is right for whatever the caller passes. Each line
// in extra_headers must end in \r\n, because it is pasted between two other header lines.
std::string post_state(const std::string& body, const std::string& extra_headers = "") {
  return "POST /state HTTP/1.1\r\n" + std::string(HOST) + extra_headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string get(const std::string& target, const std::string& extra_headers = "") {
  return "GET " + target + " HTTP/1.1\r\n" + HOST + extra_headers + "\r\n";
}

// The exact bytes of one of the endpoint's replies.
std::string reply(const std::string& status, const std::string& body, const std::string& extra_headers = "") {
  // The order of the header lines matters, since tests compare whole strings: extra headers stand
  // between Content-Type and Content-Length.
  return "HTTP/1.1 " + status + "\r\nContent-Type: application/json; charset=utf-8\r\n" + extra_headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A reply after which the server ends the connection of its own accord.
std::string closing_reply(const std::string& status, const std::string& body) {
  const std::string open = reply(status, body);
  // The search finds the end of the last header line; adding 2 steps over that line's own \r\n and
  // stops before the blank line. Connection: close is therefore inserted after Content-Length, not
  // before it as reply() would do with an extra header.
  const std::size_t blank = open.find("\r\n\r\n") + 2;
  return open.substr(0, blank) + "Connection: close\r\n" + open.substr(blank);
}

const std::string OK_REPLY = reply("200 OK", R"({"ok":true})");
const std::string MISSING_SESSION_REPLY = reply("400 Bad Request", R"({"error":"missing session_id","ok":false})");
// Kept apart from the full reply because the HEAD test subtracts its length and other tests wrap
// it in a closing reply. It must be defined before NOT_FOUND_REPLY, as these constants are
// initialised in the order they are written.
const std::string NOT_FOUND_BODY = R"({"error":"not found","ok":false})";
const std::string NOT_FOUND_REPLY = reply("404 Not Found", NOT_FOUND_BODY);
const std::string FORBIDDEN_REPLY = closing_reply("403 Forbidden", R"({"error":"forbidden","ok":false})");

// A blocking client on its own io_context; every wait is bounded so a fault fails the
// test instead of hanging it.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    socket_.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    // Without this the system may hold back small writes to merge them, and the tests that send a
    // request in pieces or byte by byte would not control when the pieces leave.
    socket_.set_option(tcp::no_delay(true));
  }

  // Errors are dropped on purpose: the server may close while a test is still writing, as it does
  // with the trickling clients. What happened is judged from read_reply() or closed_by_server()
  // afterwards.
  void send(const std::string& bytes) {
    error_code error;
    asio::write(socket_, asio::buffer(bytes), error);
  }

  // The next reply, header and body, as raw text; empty when the connection ended first.
  // A reply to HEAD carries no body whatever its Content-Length says.
  std::string read_reply(bool to_head = false) {
    std::size_t header_end;
    // Looks in the buffer before reading from the socket, because an earlier read may already have
    // brought in this reply along with the previous one.
    while ((header_end = received_.find("\r\n\r\n")) == std::string::npos) {
      if (!receive_more()) return {};
    }
    header_end += 4;
    // A header without Content-Length counts as having no body, which is how the bare "100
    // Continue" reply is read without waiting for more.
    const std::size_t total = header_end + (to_head ? 0 : content_length(header_end));
    while (received_.size() < total) {
      if (!receive_more()) return {};
    }
    std::string text = received_.substr(0, total);
    // Removes just this reply; bytes of a following pipelined reply stay in the buffer for the
    // next call.
    received_.erase(0, total);
    return text;
  }

  std::string exchange(const std::string& request, bool to_head = false) {
    send(request);
    return read_reply(to_head);
  }

  // Whether the server ends the connection (after any bytes still on their way).
  bool closed_by_server() {
    // Reads until something stops it. Both an orderly end and a reset count as closed, while
    // running out of time does not, which is why receive_more() records the timeout separately
    // from its return value.
    while (receive_more()) {
    }
    return !timed_out_;
  }

 private:
  std::size_t content_length(std::size_t header_end) const {
    // Only the header is searched, so text in the body cannot be taken for a length. The name with
    // its colon and space is 16 characters long, and stoul stops at the \r after the digits.
    const std::string header = received_.substr(0, header_end);
    const std::size_t at = header.find("Content-Length: ");
    return at == std::string::npos ? 0 : std::stoul(header.substr(at + 16));
  }

  // Waits for one read, at most CLIENT_TIMEOUT, and appends what came. A plain blocking read has
  // no time limit, so an asynchronous one is started and the io_context is run for a bounded time.
  // Returns false on a timeout, on an error and when the peer has ended the connection.
  bool receive_more() {
    std::array<char, 65536> chunk;
    bool done = false;
    error_code result;
    std::size_t count = 0;
    socket_.async_read_some(asio::buffer(chunk), [&](error_code error, std::size_t n) {
      done = true;
      result = error;
      count = n;
    });
    // An io_context that has run out of work stays stopped, so each call must restart it or
    // run_for() would return at once without completing the read.
    io_.restart();
    io_.run_for(CLIENT_TIMEOUT);
    if (!done) {
      timed_out_ = true;
      // Closing the socket cancels the pending read, but its handler still has to run. It refers
      // to the locals of this call, so the io_context is run until the handler is done before
      // returning.
      socket_.close();
      io_.restart();
      io_.run();
      return false;
    }
    received_.append(chunk.data(), count);
    return !result;
  }

  // Declared before the socket, which is built on it and must be destroyed first.
  asio::io_context io_;
  tcp::socket socket_{io_};
  std::string received_;
  bool timed_out_ = false;
};

// A server on a free port, served by its own thread as in the program.
class RunningServer {
 public:
  explicit RunningServer(HttpLimits limits = {}) {
    // Port 0 lets the system choose a free port, so tests do not collide. Binding happens here,
    // before the thread starts, so port() is valid and a failure surfaces as an exception in the
    // test itself.
    HttpBinding binding = bind_http_server(0, limits);
    if (!binding.server) throw std::runtime_error(binding.error);
    server_ = *binding.server;
    // The lambda takes copies of the server handle and the shared pointers rather than this, so
    // the channel, flag and states stay alive for as long as the thread uses them.
    thread_ = std::thread([server = server_, channel = channel, listening = listening, published = published] {
      run_http(server, channel, listening, [published] { return published->copy(); });
    });
  }
  ~RunningServer() {
    // The stop must come before the join, since the thread ends only when run_http() returns.
    // Leaving the thread unjoined would terminate the program when its std::thread is destroyed.
    stop_http(server_);
    thread_.join();
  }

  std::uint16_t port() const { return http_server_port(server_); }

  // Takes events off the channel without waiting, so a second call returns only what arrived since
  // the first. Call it after reading the reply to the last hook: the tests depend on an event
  // being queued before its reply goes out.
  std::vector<std::string> received_session_ids() {
    std::vector<std::string> ids;
    while (auto event = channel->try_receive()) ids.push_back(event->session_id);
    return ids;
  }

  // These three are public so that a test can read events, pause the server or publish states
  // while it is running.
  std::shared_ptr<HookChannel> channel = std::make_shared<HookChannel>();
  std::shared_ptr<std::atomic<bool>> listening = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<PublishedState> published = std::make_shared<PublishedState>();

 private:
  HttpServer server_;
  std::thread thread_;
};

// One row of a table-driven test; the first field is printed when the reply differs.
struct Exchange {
  const char* why;
  std::string request;
  std::string expected;
};

// All rows share one connection, so each also checks the one before it: a wrong length or a body
// byte left unread would shift every later reply.
TEST(HttpEndpoint, AnswersEveryRouteOnOneKeptAliveConnection) {
  RunningServer server;
  Client client(server.port());
  const std::string valid = R"({"session_id":"s1","hook_event_name":"Stop"})";
  // In the "/state/" row, substr(11) drops "POST /state" so that a new request line start can be
  // put in front. In the chunked row, hex 10 announces the 16 bytes up to the s, and the next 4
  // bytes are 1"} and a newline, so the value is split across chunks.
  const Exchange cases[] = {
      {"health", get("/health"), OK_REPLY},
      {"trailing slash", get("/health/"), OK_REPLY},
      {"query is part of the path", get("/health?x=1"), NOT_FOUND_REPLY},
      {"every trailing slash goes", get("/state//"), reply("200 OK", R"({"states":{}})")},
      {"lone slash", get("/"), NOT_FOUND_REPLY},
      {"case matters", get("/STATE"), NOT_FOUND_REPLY},
      {"empty target part of a path", get("//health"), NOT_FOUND_REPLY},
      {"lower-case method", "get /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", NOT_FOUND_REPLY},
      {"POST /health", "POST /health HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}", NOT_FOUND_REPLY},
      {"POST /", "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}", NOT_FOUND_REPLY},
      {"PUT /state", "PUT /state HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}", NOT_FOUND_REPLY},
      {"hook", post_state(valid), OK_REPLY},
      {"hook on /state/", "POST /state/" + post_state(valid).substr(11), OK_REPLY},
      {"chunked hook body",
       "POST /state HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
       "10\r\n{\"session_id\":\"s\r\n4\r\n1\"}\n\r\n0\r\n\r\n",
       OK_REPLY},
      {"empty body", post_state(""), MISSING_SESSION_REPLY},
      {"JSON syntax error", post_state(R"({"session_id":"s1")"), MISSING_SESSION_REPLY},
      {"empty session_id", post_state(R"({"session_id":""})"), MISSING_SESSION_REPLY},
      {"body not UTF-8", post_state("{\"session_id\":\"s1\",\"x\":\"\xC3\"}"), MISSING_SESSION_REPLY},
      {"HTTP/1.0 kept alive", "GET /health HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
       "HTTP/1.0 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
       "Connection: keep-alive\r\nContent-Length: 11\r\n\r\n{\"ok\":true}"},
  };
  for (const Exchange& c : cases) {
    EXPECT_EQ(client.exchange(c.request), c.expected) << c.why;
  }
  // Three rows carry a usable session: the plain hook, the one with a trailing slash and the
  // chunked one. The four rejected bodies must leave nothing on the channel.
  EXPECT_EQ(server.received_session_ids(), (std::vector<std::string>{"s1", "s1", "s1"}));

  // HEAD gets the 404 header alone, and the connection stays in step.
  EXPECT_EQ(client.exchange("HEAD /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true),
            NOT_FOUND_REPLY.substr(0, NOT_FOUND_REPLY.size() - NOT_FOUND_BODY.size()));
  EXPECT_EQ(client.exchange(get("/health")), OK_REPLY);
}

TEST(HttpEndpoint, StateServesTheLatestPublishedCopy) {
  RunningServer server;
  Client client(server.port());
  // Published with b first, while the expected reply lists a first: the keys come out sorted.
  server.published->replace({{"b", "working"}, {"a", "idle"}});
  EXPECT_EQ(client.exchange(get("/state")), reply("200 OK", R"({"states":{"a":"idle","b":"working"}})"));
}

TEST(HttpEndpoint, PassesTheWholeEventOnTheChannel) {
  RunningServer server;
  Client client(server.port());
  // The values expected below are those in the fixture, so the two must be changed together.
  const std::string body = read_fixture("post_tool_use.json");
  ASSERT_EQ(client.exchange(post_state(body)), OK_REPLY);
  auto received = server.channel->try_receive();
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->session_id, "3f0c9a4e-5b1d-4c2e-9f7a-1d2e3c4b5a69");
  EXPECT_EQ(received->event.session_id, received->session_id);
  EXPECT_EQ(received->event.hook_event_name, "PostToolUse");
  EXPECT_EQ(received->event.tool_name, "Bash");
  EXPECT_EQ(received->event.extra_text("cwd"), std::optional<std::string>("/home/dev/shop"));
  EXPECT_FALSE(server.channel->try_receive().has_value());
}

TEST(HttpEndpoint, PausedAndDroppedReceiver) {
  RunningServer server;
  Client client(server.port());
  const std::string valid = post_state(R"({"session_id":"s1"})");
  // While paused, a valid hook is still answered with 200, but the reply says so and no event is
  // queued.
  server.listening->store(false);
  EXPECT_EQ(client.exchange(valid), reply("200 OK", R"({"ok":true,"paused":true})"));
  // The missing session_id is reported before the pause.
  EXPECT_EQ(client.exchange(post_state("")), MISSING_SESSION_REPLY);
  EXPECT_TRUE(server.received_session_ids().empty());

  server.listening->store(true);
  // With the receiving end closed there is nobody to take the event; the sender of the hook still
  // gets the ordinary reply.
  server.channel->close_receiver();
  EXPECT_EQ(client.exchange(valid), OK_REPLY);
}

TEST(HttpEndpoint, KeepsArrivalOrder) {
  RunningServer server;
  Client pipelining(server.port());
  // Both requests leave in a single write, before either reply has been read.
  pipelining.send(post_state(R"({"session_id":"first"})") + post_state(R"({"session_id":"second"})"));
  EXPECT_EQ(pipelining.read_reply(), OK_REPLY);
  EXPECT_EQ(pipelining.read_reply(), OK_REPLY);
  EXPECT_EQ(server.received_session_ids(), (std::vector<std::string>{"first", "second"}));

  // A request counts from when it is complete: the slow one started first, arrives last.
  Client slow(server.port());
  Client quick(server.port());
  const std::string slow_request = post_state(R"({"session_id":"slow"})");
  // The request line takes 22 bytes, so a cut at 30 falls inside the Host line, after "Host: 12".
  // The server holds an incomplete head while the quick request overtakes it.
  slow.send(slow_request.substr(0, 30));
  EXPECT_EQ(quick.exchange(post_state(R"({"session_id":"quick"})")), OK_REPLY);
  slow.send(slow_request.substr(30));
  EXPECT_EQ(slow.read_reply(), OK_REPLY);
  EXPECT_EQ(server.received_session_ids(), (std::vector<std::string>{"quick", "slow"}));
}

TEST(HttpEndpoint, SendsContinueOnlyForABodyItReads) {
  RunningServer server;
  Client client(server.port());
  const std::string body = R"({"session_id":"s1"})";
  client.send(
      "POST /state HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n");
  EXPECT_EQ(client.read_reply(), "HTTP/1.1 100 Continue\r\n\r\n");
  EXPECT_EQ(client.exchange(body), OK_REPLY);
  EXPECT_EQ(server.received_session_ids(), std::vector<std::string>{"s1"});

  Client refused(server.port());
  // The five announced bytes are never sent. The final status must come directly, with no 100
  // Continue before it, and the connection then ends.
  EXPECT_EQ(refused.exchange("POST /other HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Expect: 100-continue\r\nContent-Length: 5\r\n\r\n"),
            closing_reply("404 Not Found", NOT_FOUND_BODY));
  EXPECT_TRUE(refused.closed_by_server());
}

TEST(HttpEndpoint, IdleAndStalledConnectionsHoldUpNobody) {
  RunningServer server;
  // Held by pointer because a Client contains an io_context, which can be neither copied nor
  // moved.
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(std::make_unique<Client>(server.port()));
    ASSERT_EQ(idle.back()->exchange(get("/health")), OK_REPLY);
  }
  Client stalled(server.port());
  stalled.send("POST /state HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Le");

  Client served(server.port());
  EXPECT_EQ(served.exchange(get("/health")), OK_REPLY);
  EXPECT_EQ(served.exchange(post_state(R"({"session_id":"s1"})")), OK_REPLY);
  for (auto& client : idle) EXPECT_EQ(client->exchange(get("/health")), OK_REPLY);
}

TEST(HttpEndpoint, ClosesStalledAndLongIdleConnections) {
  HttpLimits limits;
  limits.idle_timeout = std::chrono::milliseconds(300);
  // Shortened so that both kinds of closing happen well within the client's ten-second wait. The
  // first client never finishes its head; the second has been served and then sends nothing.
  limits.head_timeout = std::chrono::milliseconds(100);
  RunningServer server(limits);
  Client stalled(server.port());
  stalled.send("GET /health HTTP/1.1\r\nHo");
  EXPECT_TRUE(stalled.closed_by_server());

  Client idle(server.port());
  ASSERT_EQ(idle.exchange(get("/health")), OK_REPLY);
  EXPECT_TRUE(idle.closed_by_server());
}

// A request head has a short while to arrive whole, however it trickles in, and a body
// must keep up a least rate; only between the requests of a kept-alive connection may it
// idle long.
TEST(HttpEndpoint, TimesHeadsAndBodiesAsWholes) {
  HttpLimits limits;
  limits.head_timeout = std::chrono::milliseconds(300);
  limits.body_grace = std::chrono::milliseconds(300);
  limits.min_body_rate = 1000;
  RunningServer server(limits);
  Client silent(server.port());
  Client trickling_head(server.port());
  Client trickling_body(server.port());
  trickling_body.send("POST /state HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n");
  const std::string head = get("/health");
  // Twenty steps of 50 ms last at least a second, well past both 300 ms limits. The head is still
  // unfinished then, because its request line alone is 22 bytes, and the body arrives at no more
  // than 20 bytes a second against the 1000 required.
  for (int i = 0; i < 20; ++i) {
    trickling_head.send(head.substr(i, 1));
    trickling_body.send(" ");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(silent.closed_by_server());
  EXPECT_TRUE(trickling_head.closed_by_server());
  EXPECT_TRUE(trickling_body.closed_by_server());

  Client kept(server.port());
  ASSERT_EQ(kept.exchange(get("/health")), OK_REPLY);
  // Longer than the head limit of 300 ms, so this fails if that clock runs while a served
  // connection waits for its next request.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(kept.exchange(get("/health")), OK_REPLY) << "a kept-alive connection may idle between requests";
}

// At the cap, a new connection is served and the one that has waited longest for a
// request goes: a kept-alive one, or one that never sent a byte.
TEST(HttpEndpoint, AtTheConnectionCapTheLongestWaitingGoes) {
  HttpLimits limits;
  limits.max_connections = 4;
  RunningServer server(limits);
  std::vector<std::unique_ptr<Client>> kept;
  for (int i = 0; i < 4; ++i) {
    kept.push_back(std::make_unique<Client>(server.port()));
    // Finishing an exchange on each connection before opening the next fixes the order in which
    // they begin to wait, making kept[0] the oldest.
    ASSERT_EQ(kept.back()->exchange(get("/health")), OK_REPLY);
  }
  Client newcomer(server.port());
  EXPECT_EQ(newcomer.exchange(get("/health")), OK_REPLY);
  EXPECT_TRUE(kept[0]->closed_by_server());
  EXPECT_EQ(kept[1]->exchange(get("/health")), OK_REPLY);

  std::vector<std::unique_ptr<Client>> silent;
  // Before this loop the oldest waiter is kept[2], then kept[3], the newcomer and kept[1], which
  // was served last. The four silent connections push these out in turn, so silent[0] is the
  // oldest when the next client arrives.
  for (int i = 0; i < 4; ++i) silent.push_back(std::make_unique<Client>(server.port()));
  Client last(server.port());
  EXPECT_EQ(last.exchange(post_state(R"({"session_id":"s1"})")), OK_REPLY);
  EXPECT_TRUE(silent[0]->closed_by_server());
}

// Bodies share one budget: a large body that would overrun it is refused while the
// budget is taken, and small hook bodies are still served at once.
TEST(HttpEndpoint, BodiesShareOneBudget) {
  HttpLimits limits;
  limits.body_limit = 1000;
  limits.body_budget = 1000;
  limits.small_body_limit = 100;
  limits.small_body_room = 400;
  RunningServer server(limits);
  const std::string large_head = "POST /state HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 500\r\n\r\n";
  // 100 spaces, 19 bytes of JSON and 381 spaces make the 500 bytes announced in the head. JSON
  // allows the padding, so the body is still a valid hook.
  const std::string large_body = std::string(100, ' ') + R"({"session_id":"s1"})" + std::string(381, ' ');
  Client holding(server.port());
  holding.send(large_head + large_body.substr(0, 100));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // until the server has the head

  const std::string busy = closing_reply("503 Service Unavailable", R"({"error":"server busy","ok":false})");
  Client refused(server.port());
  // With 500 bytes held, another 500 makes 1000 and the chunked 400 (hex 190) makes 900. Neither
  // exceeds the budget of 1000 by itself, but both exceed the 600 that remain for large bodies
  // once 400 are set aside for small ones.
  EXPECT_EQ(refused.exchange(large_head), busy);
  Client chunked(server.port());
  EXPECT_EQ(chunked.exchange("POST /state HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n190\r\n" +
                             std::string(400, ' ') + "\r\n"),
            busy)
      << "a chunked body is counted as it grows";
  Client small(server.port());
  EXPECT_EQ(small.exchange(post_state(R"({"session_id":"s2"})")), OK_REPLY);

  holding.send(large_body.substr(100));
  EXPECT_EQ(holding.read_reply(), OK_REPLY);
  Client after(server.port());
  EXPECT_EQ(after.exchange(large_head + large_body), OK_REPLY) << "the budget is free again";
}

TEST(HttpEndpoint, RefusesWhatAWebPageCouldForge) {
  RunningServer server;
  const Exchange cases[] = {
      {"foreign host", "GET /health HTTP/1.1\r\nHost: example.com\r\n\r\n", FORBIDDEN_REPLY},
      {"rebound name", "GET /health HTTP/1.1\r\nHost: 127.0.0.1.example.com\r\n\r\n", FORBIDDEN_REPLY},
      {"loopback name with a bad port", "GET /health HTTP/1.1\r\nHost: localhost:x\r\n\r\n", FORBIDDEN_REPLY},
      {"other loopback address", "GET /health HTTP/1.1\r\nHost: 127.0.0.2\r\n\r\n", FORBIDDEN_REPLY},
      {"origin header", get("/health", "Origin: http://127.0.0.1\r\n"), FORBIDDEN_REPLY},
      {"null origin on a hook", post_state(R"({"session_id":"s1"})", "Origin: null\r\n"), FORBIDDEN_REPLY},
      {"no host in HTTP/1.1", "GET /health HTTP/1.1\r\n\r\n", FORBIDDEN_REPLY},
      {"two hosts", get("/health", "Host: example.com\r\n"), FORBIDDEN_REPLY},
      {"127.0.0.1 with port", "GET /health HTTP/1.1\r\nHost: 127.0.0.1:48291\r\n\r\n", OK_REPLY},
      {"localhost in any case", "GET /health HTTP/1.1\r\nHost: LocalHost:1\r\n\r\n", OK_REPLY},
      {"IPv6 loopback", "GET /health HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n", OK_REPLY},
      {"no host in HTTP/1.0", "GET /health HTTP/1.0\r\n\r\n",
       "HTTP/1.0 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
       "Content-Length: 11\r\n\r\n{\"ok\":true}"},
  };
  for (const Exchange& c : cases) {
    // Each row needs a new connection, because a forbidden reply closes the old one.
    Client client(server.port());
    EXPECT_EQ(client.exchange(c.request), c.expected) << c.why;
  }
  EXPECT_TRUE(server.received_session_ids().empty());
}

TEST(HttpEndpoint, BoundsTheBody) {
  const std::string too_large = closing_reply("413 Payload Too Large", R"({"error":"payload too large","ok":false})");
  {
    RunningServer server;  // the real limit, 64 MiB, refused from the header alone
    Client client(server.port());
    // One byte over the limit is announced and no body follows, so the reply can only be based on
    // the header.
    EXPECT_EQ(client.exchange("POST /state HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                              std::to_string((64 << 20) + 1) + "\r\n\r\n"),
              too_large);
    EXPECT_TRUE(client.closed_by_server());
  }
  HttpLimits limits;
  limits.body_limit = 100;
  RunningServer server(limits);
  // The JSON is 19 bytes long and the spaces bring it to exactly 100, the largest body accepted;
  // one more space makes 101 and is refused.
  const std::string at_limit = R"({"session_id":"s1"})" + std::string(100 - 19, ' ');
  Client client(server.port());
  EXPECT_EQ(client.exchange(post_state(at_limit)), OK_REPLY);
  EXPECT_EQ(client.exchange(post_state(at_limit + " ")), too_large);

  Client chunked(server.port());
  // Hex 64 is a first chunk of 100 bytes, which just fits; the single byte in the second chunk
  // goes over the limit.
  EXPECT_EQ(chunked.exchange("POST /state HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n64\r\n" +
                             at_limit + "\r\n1\r\n \r\n0\r\n\r\n"),
            too_large);
}

TEST(HttpEndpoint, SurvivesMalformedRequests) {
  RunningServer server;
  const std::string bad_request = closing_reply("400 Bad Request", R"({"error":"bad request","ok":false})");
  // The first row passes its length of 11 explicitly, because the literal contains zero bytes and
  // would otherwise be cut at the first of them.
  const Exchange cases[] = {
      {"not HTTP at all", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + "\r\n\r\n", bad_request},
      {"no version", "GET /health\r\n\r\n", bad_request},
      {"header line without a colon", "GET /health HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n", bad_request},
      {"bad content length", "POST /state HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: x\r\n\r\n{}", bad_request},
      {"two different content lengths",
       "POST /state HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n{}", bad_request},
      {"bad chunk size", "POST /state HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       bad_request},
      {"oversized header", get("/health", "X-Big: " + std::string(70000, 'a') + "\r\n"), bad_request},
  };
  for (const Exchange& c : cases) {
    Client bad(server.port());
    EXPECT_EQ(bad.exchange(c.request), c.expected) << c.why;
    EXPECT_TRUE(bad.closed_by_server()) << c.why;
    // A new client after every bad request shows that the server goes on serving others.
    Client good(server.port());
    EXPECT_EQ(good.exchange(get("/health")), OK_REPLY) << c.why;
  }

  // A client that leaves halfway through a body changes nothing.
  {
    // Leaving the block destroys this client and so closes its socket with the request incomplete.
    Client gone(server.port());
    gone.send(post_state(R"({"session_id":"gone"})").substr(0, 60));
  }
  Client good(server.port());
  EXPECT_EQ(good.exchange(post_state(R"({"session_id":"s1"})")), OK_REPLY);
  EXPECT_EQ(server.received_session_ids(), std::vector<std::string>{"s1"});
}

TEST(HttpEndpoint, ClosesWhenTheClientAsks) {
  RunningServer server;
  Client client(server.port());
  // Here Connection: close stands before Content-Length, unlike in closing_reply(), so the byte
  // comparison tells a close the client asked for from one the server decided on.
  EXPECT_EQ(client.exchange(get("/health", "Connection: close\r\n")),
            reply("200 OK", R"({"ok":true})", "Connection: close\r\n"));
  EXPECT_TRUE(client.closed_by_server());
}

TEST(BindHttpServer, ReportsAPortInUse) {
  // This binding stays in scope to keep the port taken while the second attempt is made.
  HttpBinding first = bind_http_server(0);
  ASSERT_TRUE(first.server.has_value()) << first.error;
  const std::uint16_t port = http_server_port(*first.server);
  EXPECT_NE(port, 0);
  HttpBinding second = bind_http_server(port);
  EXPECT_FALSE(second.server.has_value());
  // A sentence, also where the system has no text for the code (Winsock under Wine).
  EXPECT_FALSE(second.error.empty());
  EXPECT_EQ(second.error.find("Unknown error"), std::string::npos) << second.error;
}

// A known code gets its standard sentence only when the system text is empty or an "Unknown error"
// placeholder. A real system text is kept, and a code with no sentence of its own, such as 10049
// here, keeps even the placeholder.
TEST(BindErrorText, TheStandardSentenceWhereTheSystemHasNone) {
  const struct {
    int code;
    std::string system_text;
    std::string expected;
  } cases[] = {
      {10048, "Unknown error (10048)",
       "Only one usage of each socket address (protocol/network address/port) is normally permitted."},
      {10013, "", "An attempt was made to access a socket in a way forbidden by its access permissions."},
      {10048, "Address already in use", "Address already in use"},
      {10049, "Unknown error (10049)", "Unknown error (10049)"},
  };
  for (const auto& c : cases) EXPECT_EQ(bind_error_text(c.code, c.system_text), c.expected) << c.code;
}

}  // namespace
}  // namespace zindle
