// The X connection and the event loop behind the platform's event-loop contract.
#include "platform/x11/x11_internal.h"

#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/shape.h>
#include <poll.h>

#include <algorithm>
#include <bit>
#include <deque>
#include <utility>

namespace zindle::platform {
namespace x11 {
namespace {

// A deadline stays in force until wait_until replaces it, so once it has passed, each wait returns
// at once. The redraws hold a window at most once, in the order of the first request.
struct LoopState {
  std::optional<Clock::time_point> deadline;
  bool exit = false;
  std::deque<WindowId> redraws;
};

LoopState& loop() {
  static LoopState state;
  return state;
}

// The count only grows and is not reset, so an ErrorTrap compares it with its own snapshot and
// traps may nest.
unsigned long& error_count() {
  static unsigned long count = 0;
  return count;
}

// Takes the place of Xlib's default handler, which ends the process on a protocol error. Xlib
// ignores the returned value.
int count_error(Display*, XErrorEvent*) {
  ++error_count();
  return 0;
}

// Fetches the whole table in one go instead of one round trip per name. Two names carry the screen
// number, for example _NET_WM_CM_S0 on screen 0, and their strings must outlive the table, which
// keeps only pointers into them.
void intern_atoms(Connection& c) {
  const std::string screen = std::to_string(c.screen);
  const std::string compositor = "_NET_WM_CM_S" + screen;
  const std::string tray = "_NET_SYSTEM_TRAY_S" + screen;
  struct Entry {
    const char* name;
    Atom* atom;
  };
  Atoms& a = c.atoms;
  const Entry entries[] = {
      {"WM_PROTOCOLS", &a.wm_protocols},
      {"WM_DELETE_WINDOW", &a.wm_delete_window},
      {"UTF8_STRING", &a.utf8_string},
      {"_NET_WM_NAME", &a.net_wm_name},
      {"_NET_WM_PID", &a.net_wm_pid},
      {"_NET_WM_WINDOW_TYPE", &a.net_wm_window_type},
      {"_NET_WM_WINDOW_TYPE_UTILITY", &a.net_wm_window_type_utility},
      {"_NET_WM_STATE", &a.net_wm_state},
      {"_NET_WM_STATE_ABOVE", &a.net_wm_state_above},
      {"_NET_WM_STATE_SKIP_TASKBAR", &a.net_wm_state_skip_taskbar},
      {"_NET_WM_STATE_SKIP_PAGER", &a.net_wm_state_skip_pager},
      {"_NET_WM_STATE_STICKY", &a.net_wm_state_sticky},
      {"_NET_WM_DESKTOP", &a.net_wm_desktop},
      {"_NET_WM_WINDOW_OPACITY", &a.net_wm_window_opacity},
      {"_COMPTON_SHADOW", &a.compton_shadow},
      {"_MOTIF_WM_HINTS", &a.motif_wm_hints},
      {"_GTK_FRAME_EXTENTS", &a.gtk_frame_extents},
      {compositor.c_str(), &a.compositor_selection},
      {tray.c_str(), &a.tray_selection},
      {"_NET_SYSTEM_TRAY_OPCODE", &a.tray_opcode},
      {"_NET_SYSTEM_TRAY_VISUAL", &a.tray_visual},
      {"MANAGER", &a.manager},
      {"_XEMBED_INFO", &a.xembed_info},
      {"CLIPBOARD", &a.clipboard},
      {"TARGETS", &a.targets},
      {"TIMESTAMP", &a.timestamp},
      {"TEXT", &a.text},
      {"text/plain;charset=utf-8", &a.text_plain_utf8},
      {"_ZINDLE_TIMESTAMP_PROBE", &a.timestamp_probe},
  };
  constexpr int COUNT = static_cast<int>(std::size(entries));
  char* names[COUNT];
  for (int i = 0; i < COUNT; ++i) names[i] = const_cast<char*>(entries[i].name);
  Atom atoms[COUNT];
  // False asks the server to create names it does not know yet, so an atom is valid even when no
  // other client has used it.
  XInternAtoms(c.display, names, COUNT, False, atoms);
  for (int i = 0; i < COUNT; ++i) *entries[i].atom = atoms[i];
}

void query_extensions(Connection& c) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  c.has_shape = XShapeQueryExtension(c.display, &event_base, &error_base);
  Bool shared_pixmaps = False;
  // Shared memory carries pixels unconverted, so the server must read our byte order.
  const int native_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  c.has_shm = XShmQueryVersion(c.display, &major, &minor, &shared_pixmaps) && ImageByteOrder(c.display) == native_order;
  // The server assigns extension event numbers at run time, so this type has to be worked out per
  // connection and cannot be a case label.
  if (c.has_shm) c.shm_completion_type = XShmGetEventBase(c.display) + ShmCompletion;
  c.has_xfixes = XFixesQueryExtension(c.display, &c.xfixes_event_base, &error_base) &&
                 XFixesQueryVersion(c.display, &major, &minor) && major >= 1;
  // Monitor requests came with RandR 1.5: version 1.4 is refused, 1.5 and 2.0 pass.
  c.has_monitors = XRRQueryExtension(c.display, &event_base, &error_base) &&
                   XRRQueryVersion(c.display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
  c.has_render = XRenderQueryExtension(c.display, &event_base, &error_base);
}

// The first function that returns true has consumed the event, so the order decides who sees it.
// Only the window step reaches the core's handler.
void dispatch(XEvent& event, EventHandler& handler) {
  if (handle_fullscreen_event(event)) return;
  if (handle_tray_event(event)) return;
  if (handle_clipboard_event(event)) return;
  handle_window_event(event, handler);
}

// Hands the X events queued now and then the redraws asked for until then to the core.
// Whatever they cause (events, new redraws) waits for the next round, after the pass: no
// source of events can keep the loop from its pass, and a window gets at most one redraw
// per pass.
void drain(EventHandler& handler) {
  LoopState& state = loop();
  Display* d = display();
  status_item_process();
  // The count is taken once, before any handler runs. XNextEvent would block on an empty queue, so
  // handlers must not take events off it themselves.
  for (int queued = XPending(d); queued > 0 && !state.exit; --queued) {
    XEvent event;
    XNextEvent(d, &event);
    dispatch(event, handler);
  }
  // The queue is emptied before the loop, so a handler that calls queue_redraw adds to a fresh
  // deque and not to the one being walked.
  const std::deque<WindowId> redraws = std::exchange(state.redraws, {});
  for (const WindowId window : redraws) {
    // An exit drops the redraws that are left.
    if (state.exit) return;
    // An event or an earlier redraw in this round may have destroyed the window since it was
    // queued.
    if (find_window(window)) handler.window_event(window, WindowEvent{WindowEventKind::RedrawRequested});
  }
}

// Sleeps until the deadline or until the server or the session bus sends something. ppoll
// takes nanoseconds; plain poll would round every wait up to whole milliseconds.
void wait_for_deadline_or_event() {
  LoopState& state = loop();
  Display* d = display();
  // Requests still in Xlib's buffer would otherwise stay unsent for the whole sleep.
  XFlush(d);
  // Events that Xlib has already read no longer make the socket readable, so ppoll would sleep
  // although they are waiting.
  if (XQLength(d) > 0 || !state.redraws.empty()) return;
  pollfd descriptors[2] = {{ConnectionNumber(d), POLLIN, 0}, {-1, 0, 0}};
  // This is a copy: the bus may shorten this one wait, but the deadline set by wait_until must
  // stay as it was.
  std::optional<Clock::time_point> deadline = state.deadline;
  if (const auto bus = status_item_wait()) {
    descriptors[1] = {bus->fd, bus->events, 0};
    if (bus->deadline && (!deadline || *bus->deadline < *deadline)) deadline = bus->deadline;
  }
  const nfds_t count = descriptors[1].fd >= 0 ? 2 : 1;
  if (!deadline) {
    // With no deadline only a descriptor or a signal ends the sleep. The result can be ignored
    // because the next drain looks at both sources anyway.
    ppoll(descriptors, count, nullptr, nullptr);
    return;
  }
  const auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - Clock::now());
  if (remaining.count() <= 0) return;
  // Splits the nanoseconds as timespec wants them, with the second part below one second:
  // 1,500,000,000 becomes 1 s and 500,000,000 ns.
  const timespec timeout{static_cast<time_t>(remaining.count() / 1'000'000'000),
                         static_cast<long>(remaining.count() % 1'000'000'000)};
  ppoll(descriptors, count, &timeout, nullptr);
}

}  // namespace

// A null display in it means not initialized or already shut down; initialize, shutdown and the
// loop decide by that.
Connection& connection() {
  static Connection instance;
  return instance;
}

// X errors arrive later than the requests that caused them. This sync collects those of earlier
// requests first, so they are not blamed on the trapped ones.
ErrorTrap::ErrorTrap() {
  XSync(display(), False);
  count_at_start_ = error_count();
}

// The sync forces the answers to all requests since the constructor, at the cost of a round trip.
// It may be asked more than once and stays true after an error.
bool ErrorTrap::failed() {
  XSync(display(), False);
  return error_count() != count_at_start_;
}

void queue_redraw(WindowId window) {
  auto& redraws = loop().redraws;
  if (std::find(redraws.begin(), redraws.end(), window) == redraws.end()) redraws.push_back(window);
}

}  // namespace x11

using namespace x11;

// A second call while connected changes nothing and succeeds. After a failure the display is still
// null, so the call can be repeated.
bool initialize(std::string& error) {
  Connection& c = connection();
  if (c.display) return true;
  c.display = XOpenDisplay(nullptr);
  if (!c.display) {
    // Given null, XDisplayName returns the name XOpenDisplay tried, taken from DISPLAY.
    const char* name = XDisplayName(nullptr);
    error = name && *name ? std::string("cannot open X display \"") + name + "\""
                          : std::string("cannot open X display (DISPLAY is not set)");
    return false;
  }
  c.screen = DefaultScreen(c.display);
  c.root = RootWindow(c.display, c.screen);
  XSetErrorHandler(count_error);
  intern_atoms(c);
  query_extensions(c);
  // Resource changes (Xft.dpi) arrive as root property changes; a new tray manager
  // announces itself to the root's structure listeners.
  XSelectInput(c.display, c.root, PropertyChangeMask | StructureNotifyMask);
  c.dpi = read_dpi();
  c.window_visual = choose_window_visual();
  // Needs the interned compositor atom and the XFixes answer, so it has to follow both steps
  // above.
  start_compositor_watch();
  return true;
}

// Everything that lives on the server is released while the connection is still open. The fresh
// states afterwards let initialize start again without old deadlines or redraws.
void shutdown() {
  if (!display()) return;
  destroy_tray();
  destroy_all_windows();
  destroy_clipboard();
  XCloseDisplay(display());
  connection() = Connection{};
  loop() = LoopState{};
}

// Calls resumed once, then repeats drain, about_to_wait and sleep. An exit requested before this
// call is forgotten, while one requested inside resumed ends the loop before its first round.
void run_event_loop(EventHandler& handler) {
  LoopState& state = loop();
  state.exit = false;
  if (!display()) return;
  handler.resumed();
  while (!state.exit) {
    drain(handler);
    if (state.exit) break;
    handler.about_to_wait();
    // Without this check an exit requested in about_to_wait could be followed by a sleep with no
    // end.
    if (state.exit) break;
    wait_for_deadline_or_event();
  }
  XFlush(display());
}

// Replaces the earlier deadline even when that one was sooner, and counts from the next wait on.
void wait_until(Clock::time_point deadline) { loop().deadline = deadline; }
// Only sets a flag that the loop tests between its steps; it does not wake a sleeping ppoll.
void request_exit() { loop().exit = true; }

}  // namespace zindle::platform
