// State shared by the X11 backend's files; nothing outside platform/x11 includes it.
#pragma once

// The contract comes before any X header: X.h defines CursorShape as a macro.
#include "platform/platform.h"
#include "platform/x11/x11_pixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

// HACK: only XQueryBestSize uses X.h's CursorShape, and it hides the contract's enum.
#undef CursorShape

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zindle::platform::x11 {

struct Atoms {
  Atom wm_protocols;
  Atom wm_delete_window;
  Atom utf8_string;
  Atom net_wm_name;
  Atom net_wm_pid;
  Atom net_wm_window_type;
  Atom net_wm_window_type_utility;
  Atom net_wm_state;
  Atom net_wm_state_above;
  Atom net_wm_state_skip_taskbar;
  Atom net_wm_state_skip_pager;
  Atom net_wm_state_sticky;
  Atom net_wm_desktop;
  Atom net_wm_window_opacity;
  Atom compton_shadow;
  Atom motif_wm_hints;
  Atom gtk_frame_extents;
  Atom compositor_selection;  // _NET_WM_CM_Sn of our screen
  Atom tray_selection;        // _NET_SYSTEM_TRAY_Sn of our screen
  Atom tray_opcode;
  Atom tray_visual;
  Atom manager;
  Atom xembed_info;
  Atom clipboard;
  Atom targets;
  Atom timestamp;
  Atom text;
  Atom text_plain_utf8;
  Atom timestamp_probe;  // our own property, touched to learn the server time
};

// The visual every pet and menu window uses.
struct WindowVisual {
  Visual* visual = nullptr;
  int depth = 0;
  Colormap colormap = 0;
  bool argb = false;
};

struct Connection {
  Display* display = nullptr;
  int screen = 0;
  Window root = 0;
  Atoms atoms{};
  bool has_shape = false;
  bool has_shm = false;
  int shm_completion_type = -1;
  bool has_xfixes = false;
  int xfixes_event_base = 0;
  bool has_monitors = false;  // XRandR 1.5
  bool has_render = false;
  double dpi = 96.0;                          // from Xft.dpi, the same for every monitor
  std::optional<WindowVisual> window_visual;  // absent when the server offers no usable one
};

// The 32-bit ARGB visual, else a 24-bit TrueColor one; absent when there is neither.
std::optional<WindowVisual> choose_window_visual();

// Valid between a successful initialize and shutdown.
Connection& connection();
inline Display* display() { return connection().display; }

// Counts X errors instead of ending the program, so a vanished peer (a clipboard requestor,
// a tray manager) costs one failed request. A trap syncs on creation and reports whether
// any request made since then failed.
class ErrorTrap {
 public:
  ErrorTrap();
  bool failed();

 private:
  unsigned long count_at_start_ = 0;
};

// One pet or menu window.
struct WindowRecord {
  Window xid = 0;
  WindowSpec spec;
  Visual* visual = nullptr;
  int depth = 0;
  bool argb = false;  // 32-bit visual; without one the bounding shape does the transparency
  double scale = 1.0;
  IntSize size;
  bool mapped = false;
  CursorShape cursor = CursorShape::Arrow;
  GC gc = nullptr;
  // The upload buffer: shared memory when the server offers it, else client memory.
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  bool shm_attached = false;
  unsigned long put_serial = 0;  // of the last shared-memory upload still being read
  std::vector<std::uint32_t> client_pixels;
  // The frame on screen, kept by the server as the window's background, so that whatever
  // becomes visible (a shape growing, a window manager's frame catching up, a window moving
  // away) shows this frame at once and never an empty window. The next frame is uploaded
  // into the other one, so the background never holds a frame its shape does not fit.
  std::array<Pixmap, 2> pictures{};
  std::size_t shown = 0;  // which of the two is the background
  IntSize picture_size;
  // The window manager's frame, when it is exactly our window's size and place (no
  // decorations): shaped along with ours, see apply_shapes.
  Window frame = 0;
  bool widened = false;     // a pixel wider for the moment, see frame_mapped
  std::vector<Band> bands;  // coverage of the last frame, as last given to the shapes
  bool shapes_set = false;
  bool cut_out = false;  // the bounding shape does the transparency
};

std::map<Window, WindowRecord>& window_records();
WindowRecord* find_window(WindowId window);
// Sets the window's size and the size hints that keep a window manager from changing it.
void resize_window(WindowRecord& window, IntSize size);

// Redraws are queued rather than delivered at once (a move asks for one, an Expose too),
// and a window has at most one waiting.
void queue_redraw(WindowId window);

// Event handling by concern; each returns true when the event was its own.
bool handle_window_event(XEvent& event, EventHandler& handler);
bool handle_tray_event(const XEvent& event);
bool handle_clipboard_event(const XEvent& event);
// Notes what changes the fullscreen answer; takes the events of the watched active window.
bool handle_fullscreen_event(const XEvent& event);

// Presentation: image buffers, shapes and the compositor watch (x11_present.cpp).
void start_compositor_watch();
bool handle_compositor_event(const XEvent& event);
// True when the window has to show transparency by its bounding shape: no 32-bit visual,
// or no compositor.
bool cut_out_mode(const WindowRecord& window);
void apply_shapes(WindowRecord& window, std::vector<Band> bands, bool cut_out);
// Releases the upload buffer and the kept picture.
void release_image(WindowRecord& window);
void shm_completed(const XEvent& event);

void destroy_all_windows();
void destroy_clipboard();

// Xft.dpi from a resource-manager text; absent when the text has no usable value.
std::optional<double> dpi_from_resources(const char* resources);
// Reads Xft.dpi from the root window now (96 when unset).
double read_dpi();
// Takes a new Xft.dpi: every window gets the new scale and the size that goes with it.
void dpi_changed();

// A press counts as a double-click when the same button was pressed before within this
// many milliseconds of server time (the common desktop default).
constexpr unsigned long DOUBLE_CLICK_MS = 400;

struct PressHistory {
  std::optional<MouseButton> button;
  unsigned long time = 0;
};
// True when this press completes a double-click; a completed pair starts afresh.
bool is_double_click(PressHistory& history, MouseButton button, unsigned long time);

MouseButton button_from_x(unsigned int button);

// The tray's clicks, from the XEmbed icon or the StatusNotifierItem, for next_tray_click.
void queue_tray_click(const TrayClick& click);
// The watcher took the StatusNotifierItem (the XEmbed icon steps back) or lost it (the
// XEmbed icon docks again when a tray is there).
void status_item_changed(bool registered);

// The StatusNotifierItem on the session bus (x11_status_item.cpp). Start returns whether a
// watcher took it; without one it waits for a watcher to appear.
bool status_item_start(const TrayImage& image, const std::string& tooltip);
void status_item_set_image(const TrayImage& image);
void status_item_stop();

// What the event loop waits for on the session bus besides the X connection.
struct BusWait {
  int fd = -1;
  short events = 0;                           // for poll
  std::optional<Clock::time_point> deadline;  // when the bus needs processing at the latest
};
std::optional<BusWait> status_item_wait();
// Handles whatever the bus has brought, without waiting.
void status_item_process();

}  // namespace zindle::platform::x11
