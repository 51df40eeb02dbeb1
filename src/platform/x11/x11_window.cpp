// Pet and menu windows: 32-bit ARGB top-level windows that the window manager keeps above
// everything, undecorated, out of the taskbar and pager, and never focused.
//
// Managed windows rather than override-redirect ones: only the window manager can keep a
// window above windows mapped later, and it does so for _NET_WM_STATE_ABOVE; override-redirect
// windows sink below any window the manager raises. With no window manager both behave alike.
#include "platform/x11/x11_internal.h"

#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zindle::platform {
namespace x11 {
namespace {

// No exposures: the server repaints uncovered parts from the window's background, the
// picture on screen (x11_present.cpp).
constexpr long EVENT_MASK =
    PointerMotionMask | LeaveWindowMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;

// _NET_WM_DESKTOP for "every workspace".
constexpr long ALL_DESKTOPS = 0xFFFFFFFF;
// _NET_WM_WINDOW_OPACITY for "opaque": compositors apply it in place of a dimming rule for
// windows without the focus, which pets never have.
constexpr long FULL_OPACITY = 0xFFFFFFFF;

enum class SizeLimits { Fixed, Free };

// The protocol carries window coordinates as 16-bit signed numbers.
int to_coordinate(std::int32_t value) {
  return std::clamp<std::int32_t>(value, std::numeric_limits<std::int16_t>::min(),
                                  std::numeric_limits<std::int16_t>::max());
}

IntSize physical_size(const WindowSpec& spec, double scale) {
  auto physical = [&](double logical) {
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(std::ceil(logical * scale)));
  };
  return {physical(spec.logical_width), physical(spec.logical_height)};
}

void set_atoms(Window xid, Atom property, std::initializer_list<Atom> values) {
  std::vector<Atom> list(values);
  XChangeProperty(display(), xid, property, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(list.data()),
                  static_cast<int>(list.size()));
}

void set_cardinals(Window xid, Atom property, std::initializer_list<long> values) {
  std::vector<long> list(values);
  XChangeProperty(display(), xid, property, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
}

void set_title(Window xid, const std::string& title) {
  const Atoms& atoms = connection().atoms;
  const bool ascii =
      std::all_of(title.begin(), title.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
  const int length = static_cast<int>(title.size());
  XChangeProperty(display(), xid, XA_WM_NAME, ascii ? XA_STRING : atoms.utf8_string, 8, PropModeReplace, bytes, length);
  XChangeProperty(display(), xid, atoms.net_wm_name, atoms.utf8_string, 8, PropModeReplace, bytes, length);
}

void set_no_focus_hint(Window xid) {
  XWMHints hints{};
  hints.flags = InputHint | StateHint;
  hints.input = False;
  hints.initial_state = NormalState;
  XSetWMHints(display(), xid, &hints);
}

void set_size_hints(const WindowRecord& window, IntPoint position, SizeLimits limits) {
  XSizeHints hints{};
  hints.flags = USPosition | PPosition | PSize;
  hints.x = position.x;
  hints.y = position.y;
  hints.width = window.size.width;
  hints.height = window.size.height;
  if (!window.spec.resizable && limits == SizeLimits::Fixed) {
    hints.flags |= PMinSize | PMaxSize;
    hints.min_width = hints.max_width = window.size.width;
    hints.min_height = hints.max_height = window.size.height;
  }
  XSetWMNormalHints(display(), window.xid, &hints);
}

void write_creation_properties(const WindowRecord& window, IntPoint position) {
  Display* d = display();
  const Atoms& atoms = connection().atoms;
  const Window xid = window.xid;
  set_title(xid, window.spec.title);
  XClassHint class_hint{const_cast<char*>("zindle"), const_cast<char*>("Zindle")};
  XSetClassHint(d, xid, &class_hint);
  set_size_hints(window, position, SizeLimits::Fixed);
  Atom protocols[] = {atoms.wm_delete_window};
  XSetWMProtocols(d, xid, protocols, 1);
  set_cardinals(xid, atoms.net_wm_pid, {static_cast<long>(getpid())});
  // flags MWM_HINTS_DECORATIONS, decorations none.
  const long motif[] = {2, 0, 0, 0, 0};
  XChangeProperty(d, xid, atoms.motif_wm_hints, atoms.motif_wm_hints, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(motif), 5);
  // Compositors with shadows draw them around the whole window, through its transparent
  // parts: no frame extents, and no shadow where a compositor reads that wish.
  set_cardinals(xid, atoms.gtk_frame_extents, {0, 0, 0, 0});
  set_cardinals(xid, atoms.compton_shadow, {0});
  set_cardinals(xid, atoms.net_wm_window_opacity, {FULL_OPACITY});
}

// HACK: xcompmgr -c decides on a shadow when a window is first moved or sized, before it
// knows the window has alpha, and a window manager's frame is always sized before it is
// mapped; xcompmgr gives the shadow up only when the window is sized again. So once the frame
// is mapped, a managed window grows a pixel wider, and back when that is done: the window
// manager sizes the frame after it mapped it, and the compositor sees it in that order.
void frame_mapped(WindowRecord& window) {
  if (cut_out_mode(window) || window.widened) return;
  set_size_hints(window, outer_position(window.xid).value_or(IntPoint{}), SizeLimits::Free);
  XResizeWindow(display(), window.xid, static_cast<unsigned>(window.size.width) + 1,
                static_cast<unsigned>(window.size.height));
  window.widened = true;
}

// Far enough around a window to hold xcompmgr's shadow (radius 12, offset 15, by default).
constexpr int SHADOW_REACH = 32;

void configured(WindowRecord& window, const XConfigureEvent& event) {
  if (!window.widened || event.width != window.size.width + 1) return;
  window.widened = false;
  Display* d = display();
  XResizeWindow(d, window.xid, static_cast<unsigned>(window.size.width), static_cast<unsigned>(window.size.height));
  const IntPoint position = outer_position(window.xid).value_or(IntPoint{});
  set_size_hints(window, position, SizeLimits::Fixed);
  // The shadow it had already drawn stays on the screen until that part is repainted, which
  // a root exposure makes it do.
  XClearArea(d, connection().root, position.x - SHADOW_REACH, position.y - SHADOW_REACH,
             static_cast<unsigned>(window.size.width + 2 * SHADOW_REACH),
             static_cast<unsigned>(window.size.height + 2 * SHADOW_REACH), True);
}

// The window manager's frame around ours: the top-level window that holds it.
Window top_level_of(Window xid) {
  Display* d = display();
  Window top = xid;
  for (;;) {
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, top, &root_return, &parent, &children, &count)) return xid;
    if (children) XFree(children);
    if (parent == connection().root || parent == 0) return top;
    top = parent;
  }
}

void adopted_by_frame(WindowRecord& window) {
  const Window top = top_level_of(window.xid);
  window.frame = 0;
  if (top == window.xid) return;
  // Some compositors read the shadow wish from the frame rather than from our window.
  set_cardinals(top, connection().atoms.compton_shadow, {0});
  int x = -1, y = -1;
  Window child = 0;
  const bool fits = XTranslateCoordinates(display(), window.xid, top, 0, 0, &x, &y, &child) && x == 0 && y == 0;
  if (!fits) return;
  window.frame = top;
  // Its mapping, now or when it comes (see frame_mapped).
  XSelectInput(display(), top, StructureNotifyMask);
  XWindowAttributes attributes;
  const bool mapped = XGetWindowAttributes(display(), top, &attributes) && attributes.map_state != IsUnmapped;
  if (mapped) frame_mapped(window);
}

// The window whose frame this is.
WindowRecord* framed_by(Window frame) {
  for (auto& [xid, window] : window_records()) {
    if (window.frame == frame) return &window;
  }
  return nullptr;
}

// What keeps a pet unfocusable, out of the taskbar and above. Before mapping these are
// properties the window manager reads; afterwards the state changes go as requests to it.
void write_pet_styles(const WindowRecord& window) {
  const Atoms& atoms = connection().atoms;
  set_no_focus_hint(window.xid);
  set_atoms(window.xid, atoms.net_wm_window_type, {atoms.net_wm_window_type_utility});
  // On every workspace: a pet asking for attention must not wait on another one. Window
  // managers differ in which of the two they honour from a client.
  if (!window.mapped) {
    set_atoms(window.xid, atoms.net_wm_state,
              {atoms.net_wm_state_above, atoms.net_wm_state_skip_taskbar, atoms.net_wm_state_skip_pager,
               atoms.net_wm_state_sticky});
    set_cardinals(window.xid, atoms.net_wm_desktop, {ALL_DESKTOPS});
    return;
  }
  auto request = [&](Atom message, long first, long second, long third) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window.xid;
    event.xclient.message_type = message;
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    event.xclient.data.l[2] = third;
    event.xclient.data.l[3] = 1;  // from a normal application
    XSendEvent(display(), connection().root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  };
  constexpr long STATE_ADD = 1;
  auto add_states = [&](Atom first, Atom second) {
    request(atoms.net_wm_state, STATE_ADD, static_cast<long>(first), static_cast<long>(second));
  };
  add_states(atoms.net_wm_state_above, atoms.net_wm_state_skip_taskbar);
  add_states(atoms.net_wm_state_skip_pager, atoms.net_wm_state_sticky);
  // For _NET_WM_DESKTOP the source indication is the second value.
  request(atoms.net_wm_desktop, ALL_DESKTOPS, 1, 0);
  XRaiseWindow(display(), window.xid);
}

Cursor& cursor_for(CursorShape shape) {
  static Cursor arrow = 0;
  static Cursor hand = 0;
  Cursor& cursor = shape == CursorShape::Hand ? hand : arrow;
  if (cursor == 0 && display())
    cursor = XCreateFontCursor(display(), shape == CursorShape::Hand ? XC_hand2 : XC_left_ptr);
  return cursor;
}

void release_cursors() {
  for (CursorShape shape : {CursorShape::Arrow, CursorShape::Hand}) {
    Cursor& cursor = cursor_for(shape);
    if (cursor) XFreeCursor(display(), cursor);
    cursor = 0;
  }
}

// Drops this motion event when the next queued one moves over the same window. Only a
// directly following motion is merged, so a press or release never overtakes a move.
bool superseded_motion(const XEvent& event) {
  Display* d = display();
  if (XEventsQueued(d, QueuedAfterReading) == 0) return false;
  XEvent next;
  XPeekEvent(d, &next);
  return next.type == MotionNotify && next.xmotion.window == event.xmotion.window;
}

WindowEvent pointer_event(WindowEventKind kind, int x, int y, MouseButton button = MouseButton::Left) {
  WindowEvent event;
  event.kind = kind;
  event.button = button;
  event.x = x;
  event.y = y;
  return event;
}

bool is_wheel(unsigned int button) { return button >= 4 && button <= 7; }

}  // namespace

// The 32-bit visual needs the Composite extension. Both visuals take 0xAARRGGBB words; the
// 24-bit one ignores the alpha byte and relies on the bounding shape.
std::optional<WindowVisual> choose_window_visual() {
  Display* d = display();
  const int screen = connection().screen;
  XVisualInfo info;
  for (const int depth : {32, 24}) {
    if (XMatchVisualInfo(d, screen, depth, TrueColor, &info)) {
      return WindowVisual{info.visual, depth, XCreateColormap(d, connection().root, info.visual, AllocNone),
                          depth == 32};
    }
  }
  return std::nullopt;
}

std::map<Window, WindowRecord>& window_records() {
  static std::map<Window, WindowRecord> records;
  return records;
}

WindowRecord* find_window(WindowId window) {
  auto found = window_records().find(static_cast<Window>(window));
  return found == window_records().end() ? nullptr : &found->second;
}

void resize_window(WindowRecord& window, IntSize size) {
  if (size == window.size) return;
  window.size = size;
  // The kept picture has the old size, and a background smaller than the window repeats.
  release_image(window);
  const auto position = outer_position(window.xid);
  set_size_hints(window, position.value_or(IntPoint{}), SizeLimits::Fixed);
  XResizeWindow(display(), window.xid, static_cast<unsigned>(size.width), static_cast<unsigned>(size.height));
}

MouseButton button_from_x(unsigned int button) {
  switch (button) {
    case Button1: return MouseButton::Left;
    case Button2: return MouseButton::Middle;
    case Button3: return MouseButton::Right;
    default: return MouseButton::Other;
  }
}

bool handle_window_event(XEvent& event, EventHandler& handler) {
  Connection& c = connection();
  if (event.type == c.shm_completion_type) {
    shm_completed(event);
    return true;
  }
  if (handle_compositor_event(event)) return true;
  if (event.type == PropertyNotify && event.xproperty.window == c.root) {
    if (event.xproperty.atom == XA_RESOURCE_MANAGER) dpi_changed();
    return true;
  }
  auto found = window_records().find(event.xany.window);
  if (found == window_records().end()) {
    if (event.type != MapNotify) return false;
    WindowRecord* framed = framed_by(event.xmap.window);
    if (framed) frame_mapped(*framed);
    return framed != nullptr;
  }
  WindowRecord& window = found->second;
  const WindowId id = window.xid;
  switch (event.type) {
    case MotionNotify:
      if (!superseded_motion(event)) {
        handler.window_event(id, pointer_event(WindowEventKind::PointerMoved, event.xmotion.x, event.xmotion.y));
      }
      break;
    case LeaveNotify:
      handler.window_event(id, pointer_event(WindowEventKind::PointerLeft, event.xcrossing.x, event.xcrossing.y));
      break;
    case ButtonPress:
    case ButtonRelease:
      if (!is_wheel(event.xbutton.button)) {
        const auto kind = event.type == ButtonPress ? WindowEventKind::ButtonPressed : WindowEventKind::ButtonReleased;
        handler.window_event(
            id, pointer_event(kind, event.xbutton.x, event.xbutton.y, button_from_x(event.xbutton.button)));
      }
      break;
    case ClientMessage:
      if (event.xclient.message_type == c.atoms.wm_protocols &&
          static_cast<Atom>(event.xclient.data.l[0]) == c.atoms.wm_delete_window) {
        handler.window_event(id, WindowEvent{WindowEventKind::CloseRequested});
      }
      break;
    case ReparentNotify:
      if (event.xreparent.window == window.xid) adopted_by_frame(window);
      break;
    case ConfigureNotify: configured(window, event.xconfigure); break;
    case MapNotify: window.mapped = true; break;
    case UnmapNotify: window.mapped = false; break;
    default: break;
  }
  return true;
}

void dpi_changed() {
  const double dpi = read_dpi();
  if (dpi == connection().dpi) return;
  connection().dpi = dpi;
  for (auto& [xid, window] : window_records()) {
    window.scale = dpi / 96.0;
    resize_window(window, physical_size(window.spec, window.scale));
    queue_redraw(xid);
  }
}

void destroy_all_windows() {
  while (!window_records().empty()) destroy_window(window_records().begin()->first);
  release_cursors();
}

}  // namespace x11

using namespace x11;

std::optional<WindowId> create_window(const WindowSpec& spec) {
  Display* d = display();
  if (!d) return std::nullopt;
  const auto& visual = connection().window_visual;
  if (!visual) return std::nullopt;

  WindowRecord window;
  window.spec = spec;
  window.visual = visual->visual;
  window.depth = visual->depth;
  window.argb = visual->argb;
  window.scale = connection().dpi / 96.0;
  window.size = physical_size(spec, window.scale);

  XSetWindowAttributes attributes{};
  attributes.colormap = visual->colormap;
  attributes.border_pixel = 0;
  attributes.background_pixel = 0;
  attributes.event_mask = EVENT_MASK;
  ErrorTrap trap;
  window.xid = XCreateWindow(d, connection().root, to_coordinate(spec.position.x), to_coordinate(spec.position.y),
                             static_cast<unsigned>(window.size.width), static_cast<unsigned>(window.size.height), 0,
                             visual->depth, InputOutput, visual->visual,
                             CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &attributes);
  if (trap.failed() || window.xid == 0) return std::nullopt;
  window.gc = XCreateGC(d, window.xid, 0, nullptr);
  write_creation_properties(window, spec.position);
  write_pet_styles(window);

  auto& record = window_records()[window.xid] = std::move(window);
  // Invisible and click-through until the first frame says which pixels are the pet's.
  apply_shapes(record, {}, cut_out_mode(record));
  return static_cast<WindowId>(record.xid);
}

void show_window(WindowId window) {
  WindowRecord* record = find_window(window);
  if (!record) return;
  // A window manager drops the state of a window it saw withdrawn: give it again.
  if (!record->mapped) write_pet_styles(*record);
  XMapWindow(display(), record->xid);
  record->mapped = true;
}

void hide_window(WindowId window) {
  WindowRecord* record = find_window(window);
  if (!record || !record->mapped) return;
  XUnmapWindow(display(), record->xid);
  record->mapped = false;
}

void destroy_window(WindowId window) {
  WindowRecord* record = find_window(window);
  if (!record) return;
  release_image(*record);
  if (record->gc) XFreeGC(display(), record->gc);
  XDestroyWindow(display(), record->xid);
  window_records().erase(record->xid);
}

void apply_pet_styles(WindowId window) {
  if (WindowRecord* record = find_window(window)) write_pet_styles(*record);
}

void move_window(WindowId window, IntPoint position) {
  WindowRecord* record = find_window(window);
  if (!record) return;
  XMoveWindow(display(), record->xid, to_coordinate(position.x), to_coordinate(position.y));
  queue_redraw(window);
}

// Asks the server: a window manager may have moved or reparented the window.
std::optional<IntPoint> outer_position(WindowId window) {
  const WindowRecord* record = find_window(window);
  if (!record) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(display(), record->xid, connection().root, 0, 0, &x, &y, &child)) return std::nullopt;
  return IntPoint{x, y};
}

IntSize client_size(WindowId window) {
  const WindowRecord* record = find_window(window);
  return record ? record->size : IntSize{};
}

double scale_factor(WindowId window) {
  const WindowRecord* record = find_window(window);
  return record ? record->scale : 1.0;
}

void set_cursor_shape(WindowId window, CursorShape shape) {
  WindowRecord* record = find_window(window);
  if (!record || record->cursor == shape) return;
  record->cursor = shape;
  XDefineCursor(display(), record->xid, cursor_for(shape));
}

}  // namespace zindle::platform
