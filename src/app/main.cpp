// Start-up: the shared objects, the worker threads, the port, then the event loop.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "app/app.h"
#include "app/settings.h"
#include "base/descriptor_limit.h"
#include "base/runtime_config.h"
#include "hooks/http_server.h"
#include "model/shared_state.h"
#include "platform/platform.h"
#include "sessions/titles.h"
#include "tray/icon_image.h"
#include "tray/tray_icon.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zindle {
namespace {

void declare_dpi_awareness() {
#ifdef _WIN32
  // Resolved at run time: systems older than Windows 10 1703 (and Wine) lack the call,
  // and the program then runs with the default awareness.
  using SetAwarenessFunction = BOOL(WINAPI*)(HANDLE);
  const auto set_awareness = reinterpret_cast<SetAwarenessFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  if (set_awareness) set_awareness(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-4)));
#endif
}

// Worker threads are detached and live as long as the process; failing to start one is fatal.
template <typename Body>
void spawn_detached(Body body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}

int run() {
  declare_dpi_awareness();
  const std::uint16_t port = read_port();

  auto channel = std::make_shared<HookChannel>();
  auto published_state = std::make_shared<PublishedState>();
  auto title_map = std::make_shared<TitleMap>();
  spawn_detached([title_map] { titles_loop(title_map); });

  auto listening = std::make_shared<std::atomic<bool>>(true);
  StateProvider state_provider = [published_state] { return published_state->copy(); };

  // Idle connections must not use up the descriptors: the soft limit is often 1,024.
  HttpLimits limits;
  if (const auto descriptors = raise_descriptor_limit()) limits.max_connections = connection_cap_for(*descriptors);
  HttpBinding binding = bind_http_server(port, limits);
  if (!binding.server) {
    std::fprintf(stderr, "端口 %u 启动失败（可能已有实例在运行）: %s\n", static_cast<unsigned>(port),
                 binding.error.c_str());
    std::fflush(stderr);
    return 1;
  }
  spawn_detached([server = *binding.server, channel, listening, state_provider] {
    run_http(server, channel, listening, state_provider);
  });

  std::string platform_error;
  if (!platform::initialize(platform_error)) {
    std::fprintf(stderr, "%s\n", platform_error.c_str());
    return 1;
  }

  std::optional<TrayIcon> tray;
  if (TrayIcon icon = create_tray_icon(load_tray_icons()); icon.exists) tray = std::move(icon);
  const Settings settings = load_settings();
  const std::uint32_t fps = read_fps();
  {
    App app({channel, published_state, title_map, listening}, {settings, frame_interval(fps), port, std::move(tray)});
    platform::run_event_loop(app);
  }
  platform::shutdown();
  return 0;
}

}  // namespace
}  // namespace zindle

#ifdef _WIN32
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return zindle::run(); }
#else
int main() { return zindle::run(); }
#endif
