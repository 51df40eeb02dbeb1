// POST /state with a realistic hook body over kept-alive connections: requests per second,
// p50/p99 latency and the HTTP thread's CPU time per request, the server on its own thread
// as in the program; the same traffic against a bare Asio server, the floor this machine
// sets; and the body parse alone, with the first parser beside it.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <time.h>

#include <benchmark/benchmark.h>

#include "hooks/asio_compat.h"
#include "hooks/http_server.h"
#include "hooks/hook_event.h"
#include "support/hook_event_reference.h"

namespace zindle {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr int REQUESTS_PER_CONNECTION = 2000;
const std::string OK_REPLY =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
    "Content-Length: 11\r\n\r\n{\"ok\":true}";

std::string hook_body() {
  std::ifstream in(std::string(ZINDLE_TEST_DATA) + "/hooks/post_tool_use.json", std::ios::binary);
  std::ostringstream body;
  body << in.rdbuf();
  if (body.str().empty()) throw std::runtime_error("post_tool_use.json not found");
  return body.str();
}

std::string hook_request() {
  const std::string body = hook_body();
  return "POST /state HTTP/1.1\r\nHost: 127.0.0.1:48291\r\nContent-Type: application/json\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// CPU time a thread has used so far, in microseconds.
double thread_cpu_us(std::thread& thread) {
  clockid_t clock;
  timespec used{};
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0) return 0;
  clock_gettime(clock, &used);
  return static_cast<double>(used.tv_sec) * 1e6 + static_cast<double>(used.tv_nsec) / 1e3;
}

// The server thread and a consumer that drains the channel like the user-interface thread.
struct BenchServer {
  BenchServer() {
    HttpBinding binding = bind_http_server(0);
    if (!binding.server) throw std::runtime_error(binding.error);
    server = *binding.server;
    http_thread = std::thread([server = server, channel = channel] {
      auto published = std::make_shared<PublishedState>();
      run_http(server, channel, std::make_shared<std::atomic<bool>>(true), [published] { return published->copy(); });
    });
    consumer = std::thread([this] {
      while (!done) {
        if (!channel->try_receive()) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }

  ~BenchServer() {
    done = true;
    consumer.join();
    stop_http(server);
    http_thread.join();
  }

  std::shared_ptr<HookChannel> channel = std::make_shared<HookChannel>();
  HttpServer server;
  std::atomic<bool> done = false;
  std::thread http_thread;
  std::thread consumer;
};

BenchServer& bench_server() {
  static BenchServer server;
  return server;
}

// One kept-alive client sending `count` requests one after another; appends each
// round trip's duration in microseconds.
void run_client(std::uint16_t port, const std::string& request, int count, std::vector<double>& latencies) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
  socket.set_option(tcp::no_delay(true));
  std::string reply(OK_REPLY.size(), '\0');
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    asio::write(socket, asio::buffer(request));
    asio::read(socket, asio::buffer(reply));
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (reply != OK_REPLY) throw std::runtime_error("unexpected reply: " + reply);
  }
}

double percentile(std::vector<double>& values, double fraction) {
  const std::size_t at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

void report(benchmark::State& state, std::vector<double>& latencies, double server_cpu_us, Clock::duration elapsed) {
  const double requests = static_cast<double>(latencies.size());
  // What one core's worth of handling could serve, whatever the clients cost.
  state.counters["http_cpu_us_per_request"] = server_cpu_us / requests;
  state.counters["requests_per_s"] = requests / std::chrono::duration<double>(elapsed).count();
  state.counters["p50_us"] = percentile(latencies, 0.50);
  state.counters["p99_us"] = percentile(latencies, 0.99);
  state.SetItemsProcessed(static_cast<std::int64_t>(requests));
}

void BM_PostState(benchmark::State& state) {
  const int connections = static_cast<int>(state.range(0));
  const std::uint16_t port = http_server_port(bench_server().server);
  const std::string request = hook_request();
  std::vector<double> all;
  const double cpu_before = thread_cpu_us(bench_server().http_thread);
  const auto started = Clock::now();
  for (auto _ : state) {
    std::vector<std::vector<double>> latencies(connections);
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; ++c) {
      clients.emplace_back([&, c] { run_client(port, request, REQUESTS_PER_CONNECTION, latencies[c]); });
    }
    for (auto& client : clients) client.join();
    for (const auto& one : latencies) all.insert(all.end(), one.begin(), one.end());
  }
  report(state, all, thread_cpu_us(bench_server().http_thread) - cpu_before, Clock::now() - started);
}

// The floor under BM_PostState: a bare Asio server on one thread that reads each request
// as raw bytes of the known size and writes the same reply, nothing parsed, no timers.
class EchoServer {
 public:
  explicit EchoServer(std::size_t request_size) : request_size_(request_size) {
    acceptor_.open(tcp::v4());
    acceptor_.bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    acceptor_.listen();
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~EchoServer() {
    io_.stop();
    thread_.join();
  }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::thread& thread() { return thread_; }

 private:
  struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    std::array<char, 16 * 1024> buffer;
    std::size_t received = 0;
  };

  void accept() {
    acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
      if (error) return;
      socket.set_option(tcp::no_delay(true));
      read(std::make_shared<Connection>(std::move(socket)));
      accept();
    });
  }

  void read(std::shared_ptr<Connection> connection) {
    connection->socket.async_read_some(
        asio::buffer(connection->buffer), [this, connection](boost::system::error_code error, std::size_t n) {
          if (error) return;
          connection->received += n;
          if (connection->received < request_size_) return read(connection);
          connection->received -= request_size_;
          asio::async_write(connection->socket, asio::buffer(OK_REPLY),
                            [this, connection](boost::system::error_code error, std::size_t) {
                              if (!error) read(connection);
                            });
        });
  }

  std::size_t request_size_;
  asio::io_context io_{1};
  tcp::acceptor acceptor_{io_};
  std::thread thread_;
};

void BM_EchoFloor(benchmark::State& state) {
  const int connections = static_cast<int>(state.range(0));
  const std::string request = hook_request();
  EchoServer server(request.size());
  std::vector<double> all;
  const double cpu_before = thread_cpu_us(server.thread());
  const auto started = Clock::now();
  for (auto _ : state) {
    std::vector<std::vector<double>> latencies(connections);
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; ++c) {
      clients.emplace_back([&, c] { run_client(server.port(), request, REQUESTS_PER_CONNECTION, latencies[c]); });
    }
    for (auto& client : clients) client.join();
    for (const auto& one : latencies) all.insert(all.end(), one.begin(), one.end());
  }
  report(state, all, thread_cpu_us(server.thread()) - cpu_before, Clock::now() - started);
}

// The share of one request's handling that is parsing the body.
void BM_ParseHookEvent(benchmark::State& state) {
  const std::string body = hook_body();
  for (auto _ : state) benchmark::DoNotOptimize(parse_hook_event(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

// The same with the first parser, over nlohmann's SAX interface.
void BM_ParseHookEventReference(benchmark::State& state) {
  const std::string body = hook_body();
  for (auto _ : state) benchmark::DoNotOptimize(parse_hook_event_reference(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

BENCHMARK(BM_ParseHookEvent);
BENCHMARK(BM_ParseHookEventReference);
BENCHMARK(BM_PostState)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EchoFloor)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zindle

BENCHMARK_MAIN();
