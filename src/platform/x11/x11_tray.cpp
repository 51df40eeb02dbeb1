// The tray icon as an XEmbed client of the system tray (_NET_SYSTEM_TRAY_Sn), unless a
// StatusNotifierWatcher on the session bus shows it as an item (x11_status_item.cpp).
//
// Without a tray the icon waits: at login the program may start before the panel, and the
// icon docks as soon as a tray announces itself. A tray that goes away is waited for the
// same way.
#include "platform/x11/x11_internal.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrender.h>

#include <bit>
#include <chrono>
#include <deque>
#include <thread>

namespace zindle::platform {
namespace x11 {
namespace {

constexpr long SYSTEM_TRAY_REQUEST_DOCK = 0;
constexpr long XEMBED_VERSION = 0;
constexpr long XEMBED_MAPPED = 1;
// Trays resize their icons; this is the size the icon asks for.
constexpr unsigned INITIAL_ICON_SIDE = 22;
// Trays under Xvfb dock a new icon in about 40 ms.
constexpr std::chrono::milliseconds DOCK_WAIT{300};

struct TrayState {
  bool wanted = false;
  bool on_bus = false;  // the StatusNotifierItem serves, and no XEmbed icon is made
  TrayImage image;
  std::string tooltip;
  Window manager = None;
  Window icon = None;
  Visual* visual = nullptr;
  Colormap own_colormap = None;
  IntSize size;
  bool docked = false;
  Picture window_picture = None;
  Pixmap icon_pixmap = None;
  Picture icon_picture = None;
  IntSize picture_size;
  std::deque<TrayClick> clicks;
  PressHistory presses;
};

TrayState& tray() {
  static TrayState state;
  return state;
}

void release_icon_picture() {
  TrayState& s = tray();
  if (s.icon_picture) XRenderFreePicture(display(), s.icon_picture);
  if (s.icon_pixmap) XFreePixmap(display(), s.icon_pixmap);
  s.icon_picture = None;
  s.icon_pixmap = None;
  s.picture_size = {};
}

void destroy_icon() {
  TrayState& s = tray();
  release_icon_picture();
  if (s.window_picture) XRenderFreePicture(display(), s.window_picture);
  if (s.icon) XDestroyWindow(display(), s.icon);
  if (s.own_colormap) XFreeColormap(display(), s.own_colormap);
  s.window_picture = None;
  s.icon = None;
  s.own_colormap = None;
  s.visual = nullptr;
  s.size = {};
  s.docked = false;
}

// The current tray, watched so that we hear when it goes away.
Window find_manager() {
  const Connection& c = connection();
  const Window manager = XGetSelectionOwner(c.display, c.atoms.tray_selection);
  if (manager == None) return None;
  ErrorTrap trap;
  XSelectInput(c.display, manager, StructureNotifyMask);
  return trap.failed() ? None : manager;
}

// The visual the tray asks its icons to use, when it names a 32-bit one.
std::optional<XVisualInfo> tray_argb_visual(Window manager) {
  const Connection& c = connection();
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(c.display, manager, c.atoms.tray_visual, 0, 1, False, XA_VISUALID, &type, &format, &count,
                         &remaining, &data) != Success ||
      !data) {
    return std::nullopt;
  }
  XVisualInfo wanted{};
  wanted.visualid = count == 1 && format == 32 ? static_cast<VisualID>(*reinterpret_cast<unsigned long*>(data)) : 0;
  XFree(data);
  int matches = 0;
  XVisualInfo* found = XGetVisualInfo(c.display, VisualIDMask, &wanted, &matches);
  std::optional<XVisualInfo> result;
  if (found && matches > 0 && found->depth == 32) result = *found;
  if (found) XFree(found);
  return result;
}

void set_icon_properties(Window icon) {
  const Connection& c = connection();
  // Trays that size icons by request (GtkSocket) read it from the minimum size.
  XSizeHints size{};
  size.flags = PMinSize | PBaseSize;
  size.min_width = size.base_width = static_cast<int>(INITIAL_ICON_SIDE);
  size.min_height = size.base_height = static_cast<int>(INITIAL_ICON_SIDE);
  XSetWMNormalHints(c.display, icon, &size);
  const long xembed[] = {XEMBED_VERSION, XEMBED_MAPPED};
  XChangeProperty(c.display, icon, c.atoms.xembed_info, c.atoms.xembed_info, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(xembed), 2);
  // XEmbed trays show no tooltips; the name is what task lists and tray tools display.
  const auto* name = reinterpret_cast<const unsigned char*>(tray().tooltip.data());
  const int length = static_cast<int>(tray().tooltip.size());
  XChangeProperty(c.display, icon, c.atoms.net_wm_name, c.atoms.utf8_string, 8, PropModeReplace, name, length);
  XStoreName(c.display, icon, "Zindle");
  XClassHint class_hint{const_cast<char*>("zindle"), const_cast<char*>("Zindle")};
  XSetClassHint(c.display, icon, &class_hint);
}

void request_dock(Window manager, Window icon) {
  const Connection& c = connection();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = manager;
  event.xclient.message_type = c.atoms.tray_opcode;
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = SYSTEM_TRAY_REQUEST_DOCK;
  event.xclient.data.l[2] = static_cast<long>(icon);
  XSendEvent(c.display, manager, False, NoEventMask, &event);
}

// A fresh icon window for this tray (its visual may differ from the last tray's), then the
// request to dock it.
void embed(Window manager) {
  TrayState& s = tray();
  const Connection& c = connection();
  destroy_icon();
  s.manager = manager;
  XSetWindowAttributes attributes{};
  attributes.event_mask = ButtonPressMask | ButtonReleaseMask | ExposureMask | StructureNotifyMask;
  attributes.border_pixel = 0;
  unsigned long mask = CWEventMask | CWBorderPixel | CWColormap;
  int depth = DefaultDepth(c.display, c.screen);
  s.visual = DefaultVisual(c.display, c.screen);
  attributes.colormap = DefaultColormap(c.display, c.screen);
  if (const auto argb = tray_argb_visual(manager)) {
    s.visual = argb->visual;
    depth = 32;
    s.own_colormap = attributes.colormap = XCreateColormap(c.display, c.root, argb->visual, AllocNone);
    attributes.background_pixel = 0;
    mask |= CWBackPixel;
  } else {
    // The icon is blended over whatever the tray paints behind it.
    attributes.background_pixmap = ParentRelative;
    mask |= CWBackPixmap;
  }
  s.icon = XCreateWindow(c.display, c.root, 0, 0, INITIAL_ICON_SIDE, INITIAL_ICON_SIDE, 0, depth, InputOutput, s.visual,
                         mask, &attributes);
  s.size = {static_cast<std::int32_t>(INITIAL_ICON_SIDE), static_cast<std::int32_t>(INITIAL_ICON_SIDE)};
  set_icon_properties(s.icon);
  if (XRenderPictFormat* format = XRenderFindVisualFormat(c.display, s.visual)) {
    s.window_picture = XRenderCreatePicture(c.display, s.icon, format, 0, nullptr);
  }
  request_dock(manager, s.icon);
}

// The image fitted to the icon window's current size, as an ARGB picture to composite.
void ensure_icon_picture() {
  TrayState& s = tray();
  if (s.icon_picture && s.picture_size == s.size) return;
  release_icon_picture();
  std::vector<std::uint32_t> pixels = fit_icon(s.image, s.size.width, s.size.height);
  if (pixels.empty()) return;
  Display* d = display();
  const auto width = static_cast<unsigned>(s.size.width);
  const auto height = static_cast<unsigned>(s.size.height);
  s.icon_pixmap = XCreatePixmap(d, connection().root, width, height, 32);
  XImage* image = XCreateImage(d, DefaultVisual(d, connection().screen), 32, ZPixmap, 0,
                               reinterpret_cast<char*>(pixels.data()), width, height, 32, s.size.width * 4);
  if (!image) {
    release_icon_picture();
    return;
  }
  image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  GC gc = XCreateGC(d, s.icon_pixmap, 0, nullptr);
  XPutImage(d, s.icon_pixmap, gc, image, 0, 0, 0, 0, width, height);
  XFreeGC(d, gc);
  image->data = nullptr;  // the vector owns the pixels
  XDestroyImage(image);
  s.icon_picture = XRenderCreatePicture(d, s.icon_pixmap, XRenderFindStandardFormat(d, PictStandardARGB32), 0, nullptr);
  s.picture_size = s.size;
}

void draw_icon() {
  TrayState& s = tray();
  if (!s.icon || !s.window_picture || s.size.width < 1 || s.size.height < 1) return;
  ensure_icon_picture();
  XClearWindow(display(), s.icon);
  if (s.icon_picture) {
    XRenderComposite(display(), PictOpOver, s.icon_picture, None, s.window_picture, 0, 0, 0, 0, 0, 0,
                     static_cast<unsigned>(s.size.width), static_cast<unsigned>(s.size.height));
  }
}

bool usable(const TrayImage& image) {
  return image.width > 0 && image.height > 0 &&
         image.rgba.size() >= static_cast<std::size_t>(image.width) * image.height * 4;
}

void queue_click(const XButtonEvent& event, ButtonState state) {
  if (event.button >= 4 && event.button <= 7) return;  // the wheel
  TrayState& s = tray();
  const MouseButton button = button_from_x(event.button);
  const bool double_click = state == ButtonState::Pressed && is_double_click(s.presses, button, event.time);
  queue_tray_click({button, state, double_click});
}

void embed_if_a_tray_runs() {
  const TrayState& s = tray();
  if (!s.wanted || s.on_bus || s.icon != None) return;
  if (const Window manager = find_manager()) embed(manager);
}

}  // namespace

bool is_double_click(PressHistory& history, MouseButton button, unsigned long time) {
  // Server time is a 32-bit millisecond counter that wraps.
  const auto elapsed = static_cast<std::uint32_t>(time - history.time);
  if (history.button == button && elapsed <= DOUBLE_CLICK_MS) {
    history.button.reset();
    return true;
  }
  history.button = button;
  history.time = time;
  return false;
}

bool handle_tray_event(const XEvent& event) {
  TrayState& s = tray();
  const Connection& c = connection();
  if (event.type == ClientMessage && event.xclient.window == c.root && event.xclient.message_type == c.atoms.manager) {
    if (static_cast<Atom>(event.xclient.data.l[1]) != c.atoms.tray_selection) return true;
    // A new tray: a fresh icon for it.
    if (s.wanted && !s.on_bus) destroy_icon();
    embed_if_a_tray_runs();
    return true;
  }
  if (event.type == DestroyNotify && s.manager != None && event.xdestroywindow.window == s.manager) {
    s.manager = None;
    destroy_icon();
    embed_if_a_tray_runs();
    return true;
  }
  if (s.icon == None || event.xany.window != s.icon) return false;
  switch (event.type) {
    case Expose:
      if (event.xexpose.count == 0) draw_icon();
      break;
    case ConfigureNotify: s.size = {event.xconfigure.width, event.xconfigure.height}; break;
    case ReparentNotify:
      s.docked = event.xreparent.parent != c.root;
      // HACK: a tray that dies hands its icons back to the root window, mapped.
      if (!s.docked) XUnmapWindow(c.display, s.icon);
      break;
    case ButtonPress: queue_click(event.xbutton, ButtonState::Pressed); break;
    case ButtonRelease: queue_click(event.xbutton, ButtonState::Released); break;
    default: break;
  }
  return true;
}

void queue_tray_click(const TrayClick& click) { tray().clicks.push_back(click); }

void status_item_changed(bool registered) {
  TrayState& s = tray();
  s.on_bus = registered;
  if (registered) {
    destroy_icon();
  } else {
    embed_if_a_tray_runs();
  }
}

// Gives a running tray a moment to take the new icon, so that its place is known to whoever
// asks right after start (the first pet stands beside it). The tray's own events for the
// icon are handled here as the loop would; everything else stays queued.
void wait_for_dock() {
  TrayState& s = tray();
  Display* d = display();
  const auto give_up = Clock::now() + DOCK_WAIT;
  while (s.icon != None && Clock::now() < give_up) {
    XSync(d, False);
    XEvent event;
    while (s.icon != None && XCheckWindowEvent(d, s.icon, StructureNotifyMask, &event)) handle_tray_event(event);
    if (s.docked) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(d, s.icon, &attributes) && attributes.map_state == IsViewable) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace x11

using namespace x11;

bool create_tray(const TrayImage& image, const std::string& tooltip) {
  TrayState& s = tray();
  if (!display() || !connection().has_render || !usable(image)) return false;
  s.wanted = true;
  s.image = image;
  s.tooltip = tooltip;
  release_icon_picture();
  s.on_bus = status_item_start(image, tooltip);
  if (s.on_bus) {
    destroy_icon();
  } else if (s.icon == None) {
    if (const Window manager = find_manager()) {
      embed(manager);
      wait_for_dock();
    }
  } else {
    set_icon_properties(s.icon);
    draw_icon();
  }
  return true;
}

void set_tray_image(const TrayImage& image) {
  TrayState& s = tray();
  if (!s.wanted || !usable(image)) return;
  s.image = image;
  status_item_set_image(image);
  release_icon_picture();
  draw_icon();
}

void destroy_tray() {
  tray().wanted = false;  // so that the item's going does not bring the XEmbed icon back
  status_item_stop();
  if (display()) destroy_icon();
  tray() = TrayState{};
}

std::optional<IntRect> tray_rect() {
  const TrayState& s = tray();
  if (!s.icon || !s.docked) return std::nullopt;
  Display* d = display();
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, s.icon, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(d, s.icon, connection().root, 0, 0, &x, &y, &child)) return std::nullopt;
  return IntRect{x, y, attributes.width, attributes.height};
}

std::optional<TrayClick> next_tray_click() {
  TrayState& s = tray();
  if (s.clicks.empty()) return std::nullopt;
  TrayClick click = s.clicks.front();
  s.clicks.pop_front();
  return click;
}

}  // namespace zindle::platform
