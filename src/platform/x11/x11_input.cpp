// The pointer, the mouse buttons, the monitors and the desktop's scale (Xft.dpi).
#include "platform/x11/x11_internal.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace zindle::platform {
namespace x11 {
namespace {

constexpr double DEFAULT_DPI = 96.0;

struct PointerState {
  IntPoint position;
  unsigned int mask = 0;
};

std::optional<PointerState> query_pointer() {
  Display* d = display();
  if (!d) return std::nullopt;
  Window root = 0, child = 0;
  int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
  unsigned int mask = 0;
  // False when the pointer is on another screen of the display.
  if (!XQueryPointer(d, connection().root, &root, &child, &root_x, &root_y, &window_x, &window_y, &mask)) {
    return std::nullopt;
  }
  return PointerState{{root_x, root_y}, mask};
}

}  // namespace

std::optional<double> dpi_from_resources(const char* resources) {
  if (!resources) return std::nullopt;
  static std::once_flag initialized;
  std::call_once(initialized, XrmInitialize);
  XrmDatabase database = XrmGetStringDatabase(resources);
  if (!database) return std::nullopt;
  std::optional<double> dpi;
  char* type = nullptr;
  XrmValue value{};
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
    char* end = nullptr;
    const double parsed = std::strtod(value.addr, &end);
    if (end != value.addr && std::isfinite(parsed) && parsed > 0) dpi = parsed;
  }
  XrmDestroyDatabase(database);
  return dpi;
}

// Read from the root window's property rather than the copy Xlib took at connection time,
// so that a later `xrdb -merge` is seen.
double read_dpi() {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display(), connection().root, XA_RESOURCE_MANAGER, 0, 1 << 20, False, XA_STRING,
                                        &type, &format, &count, &remaining, &data);
  if (status != Success || !data) return DEFAULT_DPI;
  const std::string resources(reinterpret_cast<const char*>(data), count);
  XFree(data);
  return dpi_from_resources(resources.c_str()).value_or(DEFAULT_DPI);
}

}  // namespace x11

using namespace x11;

std::optional<IntPoint> cursor_position() {
  const auto pointer = query_pointer();
  if (!pointer) return std::nullopt;
  return pointer->position;
}

bool mouse_button_down(MouseButton button) {
  unsigned int wanted = 0;
  if (button == MouseButton::Left) wanted = Button1Mask;
  if (button == MouseButton::Right) wanted = Button3Mask;
  if (wanted == 0) return false;
  const auto pointer = query_pointer();
  return pointer && (pointer->mask & wanted) != 0;
}

std::vector<Monitor> monitors() {
  std::vector<Monitor> list;
  const Connection& c = connection();
  if (!c.display) return list;
  if (c.has_monitors) {
    int count = 0;
    if (XRRMonitorInfo* info = XRRGetMonitors(c.display, c.root, True, &count)) {
      for (int i = 0; i < count; ++i) {
        list.push_back(
            Monitor{IntRect{info[i].x, info[i].y, info[i].width, info[i].height}, info[i].primary != 0, c.dpi});
      }
      XRRFreeMonitors(info);
    }
  }
  if (list.empty()) {
    list.push_back(
        Monitor{IntRect{0, 0, DisplayWidth(c.display, c.screen), DisplayHeight(c.display, c.screen)}, true, c.dpi});
  }
  // HACK: Xvfb and some drivers mark no monitor primary; the first one stands in.
  if (std::none_of(list.begin(), list.end(), [](const Monitor& m) { return m.primary; })) list.front().primary = true;
  return list;
}

}  // namespace zindle::platform
