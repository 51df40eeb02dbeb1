// Whether the active window is fullscreen work: _NET_ACTIVE_WINDOW with
// _NET_WM_STATE_FULLSCREEN, or a window as large as a whole monitor.
//
// Asked at every housekeeping pass, so the answer is kept and worked out again only when
// the window manager names another active window, that window's state or geometry changes,
// or a second has passed (monitors can change under it).
#include "platform/x11/x11_internal.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <chrono>

namespace zindle::platform {
namespace x11 {
namespace {

constexpr std::chrono::milliseconds REFRESH_PERIOD{1000};

struct FullscreenAtoms {
  Atom active_window = None;
  Atom state_fullscreen = None;
  Atom type_desktop = None;
  Atom type_dock = None;
};

struct FullscreenWatch {
  Display* display = nullptr;  // the connection the atoms and the watch belong to
  FullscreenAtoms atoms;
  Window watched = None;  // the active window, whose changes we listen to
  bool stale = true;
  Clock::time_point worked_out_at{};
  std::vector<IntRect> covered;
};

FullscreenWatch& watch() {
  static FullscreenWatch state;
  if (state.display != display()) {
    state = FullscreenWatch{};
    state.display = display();
    if (state.display) {
      char* names[] = {const_cast<char*>("_NET_ACTIVE_WINDOW"), const_cast<char*>("_NET_WM_STATE_FULLSCREEN"),
                       const_cast<char*>("_NET_WM_WINDOW_TYPE_DESKTOP"), const_cast<char*>("_NET_WM_WINDOW_TYPE_DOCK")};
      Atom atoms[4];
      XInternAtoms(state.display, names, 4, False, atoms);
      state.atoms = {atoms[0], atoms[1], atoms[2], atoms[3]};
    }
  }
  return state;
}

// The atoms of a list property (format 32), empty when it is missing.
std::vector<Atom> atom_list(Window window, Atom property, Atom type) {
  std::vector<Atom> values;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display(), window, property, 0, 64, False, type, &actual, &format, &count, &remaining,
                         &data) == Success &&
      data) {
    if (format == 32) {
      const auto* items = reinterpret_cast<const unsigned long*>(data);
      values.assign(items, items + count);
    }
    XFree(data);
  }
  return values;
}

bool contains(const std::vector<Atom>& atoms, Atom atom) {
  return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

bool is_ours(Window window) { return window == connection().root || window_records().contains(window); }

// Listens to the new active window's state and geometry, and no longer to the old one's.
void follow(FullscreenWatch& w, Window active) {
  if (active == w.watched) return;
  ErrorTrap trap;  // either may be gone already
  if (w.watched != None) XSelectInput(display(), w.watched, NoEventMask);
  w.watched = None;
  if (active != None && !is_ours(active)) {
    XSelectInput(display(), active, PropertyChangeMask | StructureNotifyMask);
    w.watched = active;
  }
  trap.failed();
}

std::optional<IntRect> viewable_rect(Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display(), window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
  int x = 0, y = 0;
  Window child = None;
  if (!XTranslateCoordinates(display(), window, connection().root, 0, 0, &x, &y, &child)) return std::nullopt;
  return IntRect{x, y, attributes.width, attributes.height};
}

bool covers(const IntRect& outer, const IntRect& inner) {
  return outer.x <= inner.x && outer.y <= inner.y &&
         std::int64_t{outer.x} + outer.width >= std::int64_t{inner.x} + inner.width &&
         std::int64_t{outer.y} + outer.height >= std::int64_t{inner.y} + inner.height;
}

bool holds(const IntRect& rect, std::int64_t x, std::int64_t y) {
  return x >= rect.x && y >= rect.y && x < std::int64_t{rect.x} + rect.width && y < std::int64_t{rect.y} + rect.height;
}

std::vector<IntRect> work_out(FullscreenWatch& w) {
  const Connection& c = connection();
  const std::vector<Atom> active = atom_list(c.root, w.atoms.active_window, XA_WINDOW);
  ErrorTrap trap;  // the active window may vanish while we look at it
  follow(w, active.empty() ? None : static_cast<Window>(active.front()));
  if (w.watched == None) return {};
  const std::vector<Atom> types = atom_list(w.watched, c.atoms.net_wm_window_type, XA_ATOM);
  if (contains(types, w.atoms.type_desktop) || contains(types, w.atoms.type_dock)) return {};
  const bool fullscreen_state = contains(atom_list(w.watched, c.atoms.net_wm_state, XA_ATOM), w.atoms.state_fullscreen);
  const auto rect = viewable_rect(w.watched);
  if (trap.failed() || !rect) return {};

  std::vector<IntRect> covered;
  const std::vector<Monitor> screens = monitors();
  for (const Monitor& monitor : screens) {
    if (covers(*rect, monitor.rect)) covered.push_back(monitor.rect);
  }
  // A fullscreen window a little off its monitor's size still has that monitor.
  if (covered.empty() && fullscreen_state) {
    const std::int64_t cx = std::int64_t{rect->x} + rect->width / 2, cy = std::int64_t{rect->y} + rect->height / 2;
    for (const Monitor& monitor : screens) {
      if (holds(monitor.rect, cx, cy)) covered.push_back(monitor.rect);
    }
  }
  return covered;
}

}  // namespace

bool handle_fullscreen_event(const XEvent& event) {
  FullscreenWatch& w = watch();
  if (event.type == PropertyNotify && event.xproperty.window == connection().root) {
    if (event.xproperty.atom == w.atoms.active_window) w.stale = true;
    return false;  // root changes concern others too
  }
  if (w.watched == None || event.xany.window != w.watched) return false;
  switch (event.type) {
    case PropertyNotify:
      if (event.xproperty.atom == connection().atoms.net_wm_state) w.stale = true;
      break;
    case DestroyNotify: w.watched = None; [[fallthrough]];
    case ConfigureNotify:
    case MapNotify:
    case UnmapNotify: w.stale = true; break;
    default: break;
  }
  return true;
}

}  // namespace x11

using namespace x11;

std::vector<IntRect> fullscreen_monitors() {
  if (!display()) return {};
  FullscreenWatch& w = watch();
  const Clock::time_point now = Clock::now();
  if (w.stale || now - w.worked_out_at >= REFRESH_PERIOD) {
    w.covered = work_out(w);
    w.stale = false;
    w.worked_out_at = now;
  }
  return w.covered;
}

}  // namespace zindle::platform
