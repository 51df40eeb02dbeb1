// Load and attack program for the hook endpoint (not a pass/fail test). Each scenario
// starts the endpoint in a child process set up as the program sets it up, with a thread
// that drains its channel as the user-interface thread would, and measures it from outside:
//
//   load    64 kept-alive connections and one client that sends its head a byte every
//           100 ms, then 20,000 notifications for 200 sessions from 8 threads: requests per
//           second, the slowest reply, notifications lost or out of order per connection
//           (read back through GET /state), the endpoint's resident memory before, at its
//           peak and after.
//   bodies  24 connections each announce a 64 MiB body, send 60 MiB and hold: the
//           endpoint's memory, and how long a hook takes meanwhile.
//   idle    a 1,024 descriptor limit (soft and hard), 1,100 connections that send nothing:
//           how long hooks take meanwhile.
//
// Usage: http_load [load|bodies|idle]... (all three when none is named).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/descriptor_limit.h"
#include "hooks/asio_compat.h"
#include "hooks/http_server.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int KEPT_ALIVE_CONNECTIONS = 64;
constexpr int SESSIONS = 200;
constexpr int NOTIFICATIONS = 20'000;
constexpr int SENDING_THREADS = 8;

// The endpoint in a child process; its pid and port.
struct Endpoint {
  pid_t pid = 0;
  std::uint16_t port = 0;
};

// Counts, per session, the notifications that arrived in the order they were numbered, and
// publishes the counts as the session table publishes moods.
void drain(std::shared_ptr<zindle::HookChannel> channel, std::shared_ptr<zindle::PublishedState> published) {
  std::map<std::string, std::pair<long long, long long>> last_and_in_order;  // numbering starts at 0
  for (;;) {
    bool any = false;
    while (auto message = channel->try_receive()) {
      any = true;
      const auto found = message->event.extra.find("seq");
      const long long seq = found != message->event.extra.end() && found->is_number() ? found->get<long long>() : -1;
      auto& [last, in_order] = last_and_in_order.try_emplace(message->session_id, -1, 0).first->second;
      if (seq == last + 1) ++in_order;
      last = seq;
    }
    if (any) {
      nlohmann::json states = nlohmann::json::object();
      for (const auto& [session, counts] : last_and_in_order) states[session] = counts.second;
      published->replace(std::move(states));
    }
    std::this_thread::sleep_for(milliseconds(16));
  }
}

Endpoint start_endpoint(std::optional<rlim_t> descriptor_limit) {
  int ready[2];
  if (pipe(ready) != 0) std::abort();
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid > 0) {
    close(ready[1]);
    std::uint16_t port = 0;
    if (read(ready[0], &port, sizeof port) != sizeof port) std::abort();
    close(ready[0]);
    return {pid, port};
  }
  close(ready[0]);
  if (descriptor_limit) {
    const rlimit limit{*descriptor_limit, *descriptor_limit};
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  zindle::HttpLimits limits;
  if (const auto descriptors = zindle::raise_descriptor_limit()) {
    limits.max_connections = zindle::connection_cap_for(*descriptors);
  }
  auto binding = zindle::bind_http_server(0, limits);
  if (!binding.server) std::abort();
  auto channel = std::make_shared<zindle::HookChannel>();
  auto published = std::make_shared<zindle::PublishedState>();
  std::thread(drain, channel, published).detach();
  const std::uint16_t port = zindle::http_server_port(*binding.server);
  if (write(ready[1], &port, sizeof port) != sizeof port) std::abort();
  close(ready[1]);
  zindle::run_http(*binding.server, channel, std::make_shared<std::atomic<bool>>(true),
                   [published] { return published->copy(); });
  _exit(0);
}

void stop_endpoint(const Endpoint& endpoint) {
  kill(endpoint.pid, SIGKILL);
  waitpid(endpoint.pid, nullptr, 0);
}

// VmRSS or VmHWM of the process, in MiB.
double memory_mib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return 0;
}

std::string hook_request(const std::string& session, long long seq) {
  const std::string body = R"({"hook_event_name":"PreToolUse","session_id":")" + session +
                           R"(","tool_name":"Bash","seq":)" + std::to_string(seq) +
                           R"(,"tool_input":{"command":"npm test","description":"Run the tests"}})";
  return "POST /state HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A blocking client connection; every wait is bounded.
class Connection {
 public:
  explicit Connection(std::uint16_t port) : socket_(io_) {
    boost::system::error_code error;
    socket_.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), error);
    ok_ = !error;
    if (ok_) socket_.set_option(tcp::no_delay(true), error);
  }

  bool ok() const { return ok_; }

  bool send(const std::string& bytes) {
    boost::system::error_code error;
    asio::write(socket_, asio::buffer(bytes), error);
    return !error;
  }

  // The body of the next reply; nothing when it does not come within `timeout`.
  std::optional<std::string> read_reply(milliseconds timeout) {
    const auto give_up = Clock::now() + timeout;
    for (;;) {
      const std::size_t head_end = received_.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        const std::size_t at = received_.find("Content-Length: ");
        const std::size_t length = at < head_end ? std::stoul(received_.substr(at + 16)) : 0;
        if (received_.size() >= head_end + 4 + length) {
          std::string body = received_.substr(head_end + 4, length);
          received_.erase(0, head_end + 4 + length);
          return body;
        }
      }
      if (!receive_until(give_up)) return std::nullopt;
    }
  }

  std::optional<std::string> exchange(const std::string& request, milliseconds timeout) {
    if (!send(request)) return std::nullopt;
    return read_reply(timeout);
  }

 private:
  bool receive_until(Clock::time_point give_up) {
    char chunk[65536];
    bool done = false;
    boost::system::error_code result;
    std::size_t count = 0;
    socket_.async_read_some(asio::buffer(chunk), [&](boost::system::error_code error, std::size_t n) {
      done = true;
      result = error;
      count = n;
    });
    io_.restart();
    io_.run_until(give_up);
    if (!done) {
      socket_.cancel();
      io_.restart();
      io_.run();
      return false;
    }
    received_.append(chunk, count);
    return !result;
  }

  asio::io_context io_;
  tcp::socket socket_;
  std::string received_;
  bool ok_ = false;
};

// How long one hook takes on a new connection, or nothing when it fails or takes over 10 s.
std::optional<double> hook_milliseconds(std::uint16_t port, const std::string& session) {
  const auto start = Clock::now();
  Connection connection(port);
  if (!connection.ok()) return std::nullopt;
  const auto reply = connection.exchange(hook_request(session, 0), milliseconds(10'000));
  if (!reply || *reply != R"({"ok":true})") return std::nullopt;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report_hooks(std::uint16_t port, int count) {
  int served = 0;
  double slowest = 0;
  for (int i = 0; i < count; ++i) {
    if (const auto took = hook_milliseconds(port, "probe" + std::to_string(i))) {
      ++served;
      slowest = std::max(slowest, *took);
    }
  }
  std::printf("  hooks meanwhile: %d of %d served, slowest %.1f ms\n", served, count, slowest);
}

void run_load() {
  std::puts("load: 64 kept-alive connections, a head trickling a byte every 100 ms, 20,000 notifications");
  const Endpoint endpoint = start_endpoint(std::nullopt);
  std::vector<std::unique_ptr<Connection>> connections;
  for (int i = 0; i < KEPT_ALIVE_CONNECTIONS; ++i) connections.push_back(std::make_unique<Connection>(endpoint.port));
  std::this_thread::sleep_for(milliseconds(200));
  const double rss_before = memory_mib(endpoint.pid, "VmRSS");

  std::atomic<bool> trickling{true};
  std::thread trickler([&] {
    Connection slow(endpoint.port);
    const std::string head = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + std::string(4096, 'p');
    for (std::size_t i = 0; trickling && i < head.size() && slow.send(head.substr(i, 1)); ++i) {
      std::this_thread::sleep_for(milliseconds(100));
    }
  });

  // Session s always goes over connection s % 64, so its notifications keep their order.
  std::vector<std::vector<double>> reply_ms(SENDING_THREADS);
  std::vector<int> failures(SENDING_THREADS, 0);
  const auto start = Clock::now();
  std::vector<std::thread> senders;
  for (int t = 0; t < SENDING_THREADS; ++t) {
    senders.emplace_back([&, t] {
      for (int n = t; n < NOTIFICATIONS; n += SENDING_THREADS) {
        const int session = n % SESSIONS;
        // Thread t sends for the sessions numbered t modulo 8, over the connections numbered
        // t modulo 8: no two threads share a connection.
        const int connection = session % KEPT_ALIVE_CONNECTIONS;
        const int seq = n / SESSIONS;
        const std::string name = "session-" + std::to_string(session);
        const auto sent_at = Clock::now();
        const auto reply = connections[connection]->exchange(hook_request(name, seq), milliseconds(10'000));
        reply_ms[t].push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent_at).count());
        if (!reply || *reply != R"({"ok":true})") ++failures[t];
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double rss_peak = memory_mib(endpoint.pid, "VmHWM");

  // What arrived, through /state: per session name, the notifications that came in order.
  std::this_thread::sleep_for(milliseconds(100));
  Connection reader(endpoint.port);
  const auto state = reader.exchange("GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", milliseconds(10'000));
  const nlohmann::json states = state ? nlohmann::json::parse(*state)["states"] : nlohmann::json::object();
  std::vector<int> lost_or_reordered(KEPT_ALIVE_CONNECTIONS, 0);
  for (int session = 0; session < SESSIONS; ++session) {
    const std::string name = "session-" + std::to_string(session);
    const int sent = NOTIFICATIONS / SESSIONS;
    const int arrived = states.contains(name) ? states[name].get<int>() : 0;
    lost_or_reordered[session % KEPT_ALIVE_CONNECTIONS] += sent - arrived;
  }

  trickling = false;
  trickler.join();
  connections.clear();
  std::this_thread::sleep_for(milliseconds(500));
  const double rss_after = memory_mib(endpoint.pid, "VmRSS");
  stop_endpoint(endpoint);

  std::vector<double> all;
  for (const auto& times : reply_ms) all.insert(all.end(), times.begin(), times.end());
  std::sort(all.begin(), all.end());
  int failed = 0;
  for (int f : failures) failed += f;
  std::printf("  %.0f requests/s over %.2f s; replies: median %.2f ms, p99 %.2f ms, slowest %.2f ms (goal < 50)\n",
              NOTIFICATIONS / seconds, seconds, all[all.size() / 2], all[all.size() * 99 / 100], all.back());
  int total = 0;
  for (int count : lost_or_reordered) total += count;
  std::printf("  failed replies %d; notifications lost or out of order: %d in all, at most %d on one connection\n",
              failed, total, *std::max_element(lost_or_reordered.begin(), lost_or_reordered.end()));
  std::printf("  resident memory: %.1f MiB before, %.1f MiB at peak, %.1f MiB after (%+.1f %%)\n", rss_before, rss_peak,
              rss_after, 100.0 * (rss_after - rss_before) / rss_before);
}

void run_bodies() {
  std::puts("bodies: 24 connections announce 64 MiB, send 60 MiB and hold");
  const Endpoint endpoint = start_endpoint(std::nullopt);
  const double rss_before = memory_mib(endpoint.pid, "VmRSS");
  const std::string chunk(1 << 20, ' ');
  std::vector<std::unique_ptr<Connection>> holders;
  int refused = 0;
  for (int i = 0; i < 24; ++i) {
    holders.push_back(std::make_unique<Connection>(endpoint.port));
    Connection& holder = *holders.back();
    holder.send("POST /state HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(64 << 20) + "\r\n\r\n");
    if (const auto reply = holder.read_reply(milliseconds(100)); reply && reply->find("busy") != std::string::npos) {
      ++refused;
      continue;
    }
    for (int mib = 0; mib < 60 && holder.send(chunk); ++mib) {
    }
  }
  std::this_thread::sleep_for(milliseconds(300));
  std::printf("  resident memory: %.1f MiB before, %.1f MiB holding, peak %.1f MiB; %d of 24 refused as busy\n",
              rss_before, memory_mib(endpoint.pid, "VmRSS"), memory_mib(endpoint.pid, "VmHWM"), refused);
  report_hooks(endpoint.port, 20);
  stop_endpoint(endpoint);
}

void run_idle() {
  std::puts("idle: descriptor limit 1,024 (soft and hard), 1,100 connections that send nothing");
  const rlimit ours{4096, 4096};
  setrlimit(RLIMIT_NOFILE, &ours);
  const Endpoint endpoint = start_endpoint(1024);
  // Plain sockets on one context: a Connection's own context would cost descriptors too.
  asio::io_context io;
  std::vector<tcp::socket> idle;
  int connected = 0;
  for (int i = 0; i < 1100; ++i) {
    boost::system::error_code error;
    idle.emplace_back(io).connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), endpoint.port), error);
    connected += !error;
  }
  std::printf("  %d of 1,100 connected\n", connected);
  std::this_thread::sleep_for(milliseconds(300));
  report_hooks(endpoint.port, 20);
  stop_endpoint(endpoint);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::vector<std::string> scenarios(argv + 1, argv + argc);
  if (scenarios.empty()) scenarios = {"load", "bodies", "idle"};
  for (const std::string& scenario : scenarios) {
    if (scenario == "load") {
      run_load();
    } else if (scenario == "bodies") {
      run_bodies();
    } else if (scenario == "idle") {
      run_idle();
    } else {
      std::fprintf(stderr, "unknown scenario %s (load, bodies, idle)\n", scenario.c_str());
      return 2;
    }
  }
  return 0;
}
