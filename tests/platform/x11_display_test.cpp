// The X11 backend against a real X server (Xvfb with a compositor over a #3a5068 root,
// started by tests/e2e/x11_display.sh). A second connection plays the observer: it reads
// properties, pixels and shapes the way other clients and the compositor see them.
// The contract and GoogleTest before any X header: X.h defines CursorShape and None as macros.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zindle::platform {
namespace {

using namespace std::chrono_literals;

// Red, green and blue in the low 24 bits, the same layout root_pixel returns, so the two compare
// directly.
constexpr std::uint32_t ROOT_COLOUR = 0x3a5068;

// The connection opens at the first call and is reused by later ones. It is null if the display
// cannot be opened, which Environment::SetUp checks before the tests run.
Display* observer() {
  static Display* display = XOpenDisplay(nullptr);
  return display;
}

// False makes the server create a name it does not know yet, so a property nobody has set still
// gets a valid atom.
Atom atom(const char* name) { return XInternAtom(observer(), name, False); }

// Starts a program found through PATH without waiting for it, and returns -1 if it could not be
// started. The caller has to reap the process, with waitpid or stop.
pid_t spawn(const std::vector<std::string>& arguments, const std::string& output = "/dev/null") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // posix_spawnp wants mutable, null-terminated strings. The pointers in argv point into these
  // copies, which must stay unchanged until the call returns.
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int status = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return status == 0 ? pid : -1;
}

// Returns the raw wait status, not the exit code: 0 means a normal exit with code 0, exit code 1
// shows as 256, and -1 means the program never started. It blocks without running the event loop,
// so a tool that needs an answer from this process must go through spawn instead.
int run_tool(const std::vector<std::string>& arguments) {
  const pid_t pid = spawn(arguments);
  int status = -1;
  if (pid > 0) waitpid(pid, &status, 0);
  return status;
}

void stop(pid_t pid) {
  // A failed spawn leaves -1 here, and kill(-1, ...) would signal every process this user may
  // signal.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Runs the event loop until `done` holds or the time is up, recording window events.
class Recorder : public EventHandler {
 public:
  // Grows across successive run_until calls on the same recorder; nothing clears it.
  std::vector<std::pair<WindowId, WindowEvent>> events;
  // What the core does on a redraw request: show its frame again.
  std::function<void(WindowId)> redraw;

  // The predicate is evaluated once more after the loop has ended, so it must give the same answer
  // when asked again. The result is false if the time ran out first.
  bool run_until(std::function<bool()> done, std::chrono::milliseconds limit = 5s) {
    done_ = std::move(done);
    give_up_ = Clock::now() + limit;
    run_event_loop(*this);
    return done_();
  }

  std::vector<WindowEvent> of(WindowId window, WindowEventKind kind) const {
    std::vector<WindowEvent> found;
    for (const auto& [id, event] : events) {
      if (id == window && event.kind == kind) found.push_back(event);
    }
    return found;
  }

  // The event is recorded before the redraw callback runs, so a callback that presents again finds
  // the request already in the list.
  void window_event(WindowId window, const WindowEvent& event) override {
    events.push_back({window, event});
    if (redraw && event.kind == WindowEventKind::RedrawRequested) redraw(window);
  }
  void resumed() override {}
  void about_to_wait() override {
    if (done_() || Clock::now() > give_up_) {
      request_exit();
      return;
    }
    // Waking every 5 ms polls the predicate even when no event arrives, which conditions on
    // pixels, properties or other processes depend on.
    wait_until(Clock::now() + 5ms);
  }

 private:
  std::function<bool()> done_;
  Clock::time_point give_up_;
};

std::uint32_t root_pixel(int x, int y) {
  XImage* image = XGetImage(observer(), DefaultRootWindow(observer()), x, y, 1, 1, AllPlanes, ZPixmap);
  // Real pixels are masked to 24 bits, so this failure value can never equal one.
  if (!image) return 0xFFFFFFFF;
  const auto pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
  XDestroyImage(image);
  return pixel;
}

// Allows a difference of 2 per channel, because compositors round blended colours differently. The
// channels are converted to int so that the subtraction can go below zero.
bool near(std::uint32_t a, std::uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int difference = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (difference < -2 || difference > 2) return false;
  }
  return true;
}

// The top-level window that takes a click at this screen position.
Window window_at(int x, int y) {
  // This moves the real pointer and leaves it there, so the windows it crosses get pointer events.
  // The query answers for the new position because the server handles one connection's requests in
  // order. The result is None (0) where only the root lies under the pointer.
  Display* d = observer();
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
  Window root = 0, child = 0;
  int root_x, root_y, window_x, window_y;
  unsigned int mask;
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &root_x, &root_y, &window_x, &window_y, &mask);
  return child;
}

// A window without a shape of its own reports one rectangle of its full size. A failed request
// gives a null pointer with a count of 0 and so an empty list.
std::vector<XRectangle> bounding_rectangles(WindowId window) {
  int count = 0, ordering = 0;
  XRectangle* rectangles =
      XShapeGetRectangles(observer(), static_cast<Window>(window), ShapeBounding, &count, &ordering);
  std::vector<XRectangle> list(rectangles, rectangles + count);
  if (rectangles) XFree(rectangles);
  return list;
}

// 32-bit values, which Xlib hands over in longs.
std::vector<std::uint32_t> cardinals(Window window, const char* property) {
  Atom type;
  int format;
  unsigned long count, remaining;
  unsigned char* data = nullptr;
  std::vector<std::uint32_t> values;
  // Reads at most 64 values. A property that is not set yields no data, and the list stays empty.
  if (XGetWindowProperty(observer(), window, atom(property), 0, 64, False, XA_CARDINAL, &type, &format, &count,
                         &remaining, &data) == Success &&
      data) {
    const auto* longs = reinterpret_cast<const long*>(data);
    // On 64-bit systems a long is twice as wide as the value it carries; the cast keeps the low 32
    // bits, so 0xFFFFFFFF compares as written.
    for (unsigned long i = 0; i < count; ++i) values.push_back(static_cast<std::uint32_t>(longs[i]));
    XFree(data);
  }
  return values;
}

// IsViewable requires the window and all its ancestors to be mapped, so it can lag behind
// show_window until a window manager has acted.
bool viewable(WindowId window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(observer(), static_cast<Window>(window), &attributes) &&
         attributes.map_state == IsViewable;
}

std::vector<Atom> atom_list(Window window, const char* property) {
  Atom type;
  int format;
  unsigned long count, remaining;
  unsigned char* data = nullptr;
  std::vector<Atom> atoms;
  if (XGetWindowProperty(observer(), window, atom(property), 0, 64, False, XA_ATOM, &type, &format, &count, &remaining,
                         &data) == Success &&
      data) {
    // Atom is an unsigned long, the width Xlib uses for 32-bit items, so the buffer can be read as
    // atoms directly.
    const auto* values = reinterpret_cast<const Atom*>(data);
    atoms.assign(values, values + count);
    XFree(data);
  }
  return atoms;
}

WindowSpec spec(double width, double height, IntPoint position) {
  return WindowSpec{"Zindle", width, height, position, false};
}

// A frame whose left half is opaque red, whose right half is transparent, with one
// half-transparent premultiplied red pixel at (0, 0).
std::vector<std::uint8_t> half_red(std::int32_t width, std::int32_t height) {
  // Zero bytes are fully transparent pixels, so the right half needs no writing. The cast comes
  // first to make the multiplication run in size_t.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 0);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width / 2; ++x) {
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      p[0] = 255;
      p[3] = 255;
    }
  }
  rgba[0] = 128;
  rgba[3] = 128;
  return rgba;
}

// A compositor a test started in place of the display's own.
pid_t& replacement_compositor() {
  // Kept outside the test that sets it so that the new compositor lives on for later tests and
  // Environment::TearDown can stop it. While it is -1, stop does nothing.
  static pid_t pid = -1;
  return pid;
}

class Environment : public ::testing::Environment {
 public:
  // Runs once before the first test, so the tests share one initialized backend and must each
  // clean up their own windows and tray.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(initialize(error)) << error;
    ASSERT_NE(observer(), nullptr);
  }
  void TearDown() override {
    shutdown();
    stop(replacement_compositor());
  }
};

// GoogleTest takes ownership of the object and deletes it. The variable exists so that the
// registration runs during static initialization, before the tests start.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

TEST(X11Window, IsAnUndecoratedUnfocusableStickyOpaqueUtilityAboveOthersAndOutOfTheTaskbar) {
  const WindowId window = *create_window(spec(170, 192, {120, 80}));
  apply_pet_styles(window);
  show_window(window);
  Recorder recorder;
  // Mapping goes through the server and possibly a window manager, so the attributes are read only
  // after the window is really on screen.
  ASSERT_TRUE(recorder.run_until([&] { return viewable(window); }));

  const Window xid = static_cast<Window>(window);
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(observer(), xid, &attributes));
  // A depth of 32 leaves 8 bits for alpha beside the 24 of colour.
  EXPECT_EQ(attributes.depth, 32);
  EXPECT_EQ(attributes.map_state, IsViewable);
  EXPECT_EQ(client_size(window), (IntSize{170, 192}));
  EXPECT_EQ(outer_position(window), (IntPoint{120, 80}));
  EXPECT_EQ(atom_list(xid, "_NET_WM_WINDOW_TYPE"), std::vector<Atom>{atom("_NET_WM_WINDOW_TYPE_UTILITY")});
  // The comparison is between vectors, so the order of the atoms counts as well as their presence.
  const std::vector<Atom> state = {atom("_NET_WM_STATE_ABOVE"), atom("_NET_WM_STATE_SKIP_TASKBAR"),
                                   atom("_NET_WM_STATE_SKIP_PAGER"), atom("_NET_WM_STATE_STICKY")};
  EXPECT_EQ(atom_list(xid, "_NET_WM_STATE"), state);
  const std::pair<const char*, std::uint32_t> wishes[] = {
      {"_NET_WM_DESKTOP", 0xFFFFFFFF},         // every workspace
      {"_NET_WM_WINDOW_OPACITY", 0xFFFFFFFF},  // opaque, whatever a compositor does to unfocused windows
      {"_COMPTON_SHADOW", 0},                  // no shadow
  };
  for (const auto& [property, value] : wishes)
    EXPECT_EQ(cardinals(xid, property), std::vector<std::uint32_t>{value}) << property;
  XWMHints* hints = XGetWMHints(observer(), xid);
  ASSERT_NE(hints, nullptr);
  // The input field means something only when InputHint is set. Set and false, it tells the window
  // manager not to give this window the keyboard focus.
  EXPECT_TRUE(hints->flags & InputHint);
  EXPECT_FALSE(hints->input);
  XFree(hints);
  destroy_window(window);
}

TEST(X11Window, PresentBlendsOverTheDesktopAndLetsClicksThroughTransparentPixels) {
  const IntPoint origin{300, 200};
  const WindowId window = *create_window(spec(40, 20, origin));
  show_window(window);
  const auto rgba = half_red(40, 20);
  present(window, PixelView{rgba.data(), 40, 20});
  // Premultiplied (128, 0, 0, 128) over the root: 128 + c / 2 per channel.
  constexpr std::uint32_t BLENDED = (0x80 + 0x3a / 2) << 16 | (0x50 / 2) << 8 | 0x68 / 2;
  Recorder recorder;
  // The compositor may paint the window in more than one step: wait for the finished picture.
  const bool shown = recorder.run_until([&] {
    // The frame is 40 wide, so column 5 is in the red half and column 30 in the transparent one.
    // The corner should come out near 0x9D2834: 0x80 + 0x1D for red, 0x28 for green, 0x34 for
    // blue.
    return root_pixel(origin.x + 5, origin.y + 5) == 0xFF0000 &&
           root_pixel(origin.x + 30, origin.y + 5) == ROOT_COLOUR && near(root_pixel(origin.x, origin.y), BLENDED);
  });
  EXPECT_TRUE(shown) << std::hex << root_pixel(origin.x + 5, origin.y + 5) << " "
                     << root_pixel(origin.x + 30, origin.y + 5) << " " << root_pixel(origin.x, origin.y);

  const Window xid = static_cast<Window>(window);
  // The red half takes the click, while the transparent half and the column just left of the
  // window must not.
  EXPECT_EQ(window_at(origin.x + 5, origin.y + 5), xid);
  EXPECT_NE(window_at(origin.x + 30, origin.y + 5), xid);
  EXPECT_NE(window_at(origin.x - 1, origin.y + 5), xid);
  destroy_window(window);
}

// Without a compositor a pixel is shown or not; a half-covered one in its own colour.
TEST(X11Window, WithoutACompositorTheBoundingShapeCutsOutTransparentPixels) {
  const IntPoint origin{400, 300};
  const WindowId window = *create_window(spec(40, 20, origin));
  show_window(window);
  const auto rgba = half_red(40, 20);
  present(window, PixelView{rgba.data(), 40, 20});
  Recorder recorder;
  // Switching between blended and shaped display needs the frame again, so the test answers each
  // redraw request for its window. The lambda refers to rgba, which has to outlive the recorder's
  // runs.
  recorder.redraw = [&](WindowId asked) {
    if (asked == window) present(window, PixelView{rgba.data(), 40, 20});
  };
  auto unshaped = [&] {
    const auto rectangles = bounding_rectangles(window);
    return rectangles.size() == 1 && rectangles[0].width == 40 && rectangles[0].height == 20;
  };
  ASSERT_TRUE(recorder.run_until(unshaped));

  // By convention the compositor of screen 0 owns this selection, so its owner tells whether one
  // is running and which client it is.
  const Atom compositor = atom("_NET_WM_CM_S0");
  const Window owner = XGetSelectionOwner(observer(), compositor);
  ASSERT_NE(owner, static_cast<Window>(None)) << "the test display runs a compositor";
  // Closes the connection of the client that created the owner window. The window goes with it,
  // and the selection is left without an owner.
  XKillClient(observer(), owner);
  XSync(observer(), False);
  auto cut_out = [&] {
    const auto rectangles = bounding_rectangles(window);
    // One 20 x 20 rectangle means the half-transparent corner pixel is inside the shape; leaving
    // it out would split the region into several rectangles.
    return rectangles.size() == 1 && rectangles[0].x == 0 && rectangles[0].width == 20 && rectangles[0].height == 20;
  };
  EXPECT_TRUE(recorder.run_until(cut_out));
  EXPECT_TRUE(recorder.run_until([&] {
    // The corner shows full red instead of a blend: premultiplied 128 at alpha 128 is 255 in the
    // pixel's own colour.
    return root_pixel(origin.x + 30, origin.y + 5) == ROOT_COLOUR && root_pixel(origin.x, origin.y) == 0xFF0000;
  })) << std::hex
      << root_pixel(origin.x + 30, origin.y + 5) << " " << root_pixel(origin.x, origin.y);

  replacement_compositor() = spawn({"xcompmgr"});
  // With a compositor back, transparency is blended again and the window has to return to its full
  // rectangle.
  EXPECT_TRUE(recorder.run_until(unshaped));
  destroy_window(window);
}

// The server keeps the frame: what another window uncovers shows it again without a redraw.
TEST(X11Window, AnUncoveredWindowShowsItsFrameWithoutBeingAsked) {
  const IntPoint origin{600, 600};
  const WindowId window = *create_window(spec(40, 20, origin));
  show_window(window);
  const auto rgba = half_red(40, 20);
  present(window, PixelView{rgba.data(), 40, 20});
  Recorder recorder;
  ASSERT_TRUE(recorder.run_until([&] { return root_pixel(origin.x + 5, origin.y + 5) == 0xFF0000; }));

  Display* d = observer();
  // The window has no border and a green background, which the server paints by itself, so the
  // cover needs no drawing code.
  const Window cover = XCreateSimpleWindow(d, DefaultRootWindow(d), origin.x, origin.y, 40, 20, 0, 0, 0x00FF00);
  XSetWindowAttributes attributes{};
  // Keeps a window manager from moving or decorating the cover. It has to be set before the window
  // is mapped.
  attributes.override_redirect = True;
  XChangeWindowAttributes(d, cover, CWOverrideRedirect, &attributes);
  XMapRaised(d, cover);
  XSync(d, False);
  // Seeing green first proves that the frame was really hidden; without this step the next wait
  // could pass on the old picture.
  EXPECT_TRUE(recorder.run_until([&] { return root_pixel(origin.x + 5, origin.y + 5) == 0x00FF00; }));
  XDestroyWindow(d, cover);
  XSync(d, False);
  EXPECT_TRUE(recorder.run_until([&] { return root_pixel(origin.x + 5, origin.y + 5) == 0xFF0000; }));
  EXPECT_TRUE(recorder.of(window, WindowEventKind::RedrawRequested).empty());
  destroy_window(window);
}

TEST(X11Window, MovesReportPositionsAndAskForOneRedraw) {
  const WindowId window = *create_window(spec(30, 30, {10, 10}));
  show_window(window);
  // A separate recorder takes the events that come from mapping the window, so the count below
  // starts with the moves.
  Recorder settle;
  ASSERT_TRUE(settle.run_until([&] { return viewable(window); }));

  move_window(window, {500, 450});
  move_window(window, {510, 460});
  // The new position is reported at once, before the event loop has run again.
  EXPECT_EQ(outer_position(window), (IntPoint{510, 460}));
  Recorder recorder;
  // The predicate never holds, so the loop runs for the whole 100 ms and a second redraw request
  // would have time to show up.
  recorder.run_until([] { return false; }, 100ms);
  EXPECT_EQ(recorder.of(window, WindowEventKind::RedrawRequested).size(), 1u);
  destroy_window(window);
}

TEST(X11Window, PointerAndButtonEvents) {
  const WindowId window = *create_window(spec(60, 60, {700, 100}));
  show_window(window);
  // Opaque everywhere, since transparent pixels let the pointer through to what lies below.
  std::vector<std::uint8_t> opaque(60 * 60 * 4, 255);
  present(window, PixelView{opaque.data(), 60, 60});
  Recorder recorder;
  // window_at puts the pointer at (710, 110) itself, which can add move events. That is why only
  // the last move is compared below.
  recorder.run_until([&] { return window_at(710, 110) == static_cast<Window>(window); });

  // The final mousedown leaves the right button held, so its state can be queried before the event
  // loop has handled any of these clicks.
  run_tool({"xdotool", "mousemove", "720", "130", "click", "1", "click", "3", "click", "4", "mousedown", "3"});
  EXPECT_TRUE(mouse_button_down(MouseButton::Right));
  EXPECT_FALSE(mouse_button_down(MouseButton::Left));
  EXPECT_EQ(cursor_position(), (IntPoint{720, 130}));
  // The release comes before the move because a held button grabs the pointer, and events outside
  // the window would still be reported to it.
  run_tool({"xdotool", "mouseup", "3", "mousemove", "900", "400"});
  EXPECT_FALSE(mouse_button_down(MouseButton::Right));
  // Leaving is the last thing the pointer does, so once it is recorded the earlier events are in
  // the list too.
  recorder.run_until([&] { return !recorder.of(window, WindowEventKind::PointerLeft).empty(); });

  const auto moves = recorder.of(window, WindowEventKind::PointerMoved);
  ASSERT_FALSE(moves.empty());
  // Positions are relative to the window at (700, 100): 720 - 700 = 20 and 130 - 100 = 30.
  EXPECT_EQ(moves.back().x, 20);
  EXPECT_EQ(moves.back().y, 30);
  std::vector<std::pair<WindowEventKind, MouseButton>> buttons;
  for (const auto& [id, event] : recorder.events) {
    if (event.kind == WindowEventKind::ButtonPressed || event.kind == WindowEventKind::ButtonReleased) {
      buttons.push_back({event.kind, event.button});
    }
  }
  // The wheel (button 4) is no button press.
  const std::vector<std::pair<WindowEventKind, MouseButton>> expected = {
      {WindowEventKind::ButtonPressed, MouseButton::Left},  {WindowEventKind::ButtonReleased, MouseButton::Left},
      {WindowEventKind::ButtonPressed, MouseButton::Right}, {WindowEventKind::ButtonReleased, MouseButton::Right},
      {WindowEventKind::ButtonPressed, MouseButton::Right}, {WindowEventKind::ButtonReleased, MouseButton::Right},
  };
  EXPECT_EQ(buttons, expected);
  destroy_window(window);
}

TEST(X11Window, CloseFromTheWindowManagerIsACloseRequest) {
  const WindowId window = *create_window(spec(30, 30, {10, 400}));
  show_window(window);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(window);
  event.xclient.message_type = atom("WM_PROTOCOLS");
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
  // With an empty event mask the server delivers the event to the client that created the window,
  // which is the backend's connection.
  XSendEvent(observer(), static_cast<Window>(window), False, NoEventMask, &event);
  // The predicate below makes no call on the observer's connection, so without the flush the event
  // could stay in its output buffer.
  XFlush(observer());
  Recorder recorder;
  EXPECT_TRUE(recorder.run_until([&] { return !recorder.of(window, WindowEventKind::CloseRequested).empty(); }));
  destroy_window(window);
}

TEST(X11Screens, MonitorsAndTheXftScale) {
  // Xvfb's one monitor is not marked primary; it stands in as primary.
  auto list = monitors();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].rect, (IntRect{0, 0, 1920, 1080}));
  EXPECT_TRUE(list[0].primary);
  EXPECT_EQ(list[0].dpi, 96.0);

  // The asterisk marks the monitor as primary. The geometry gives each side as pixels/millimetres,
  // followed by the offset.
  ASSERT_EQ(run_tool({"xrandr", "--setmonitor", "*LEFT", "960/254x1080/286+0+0", "screen"}), 0);
  ASSERT_EQ(run_tool({"xrandr", "--setmonitor", "RIGHT", "960/254x1080/286+960+0", "none"}), 0);
  list = monitors();
  ASSERT_EQ(list.size(), 2u);
  // The order of the list is not part of what is tested, so the two are told apart by their left
  // edge.
  const Monitor& left = list[0].rect.x == 0 ? list[0] : list[1];
  const Monitor& right = list[0].rect.x == 0 ? list[1] : list[0];
  EXPECT_EQ(left.rect, (IntRect{0, 0, 960, 1080}));
  EXPECT_TRUE(left.primary);
  EXPECT_EQ(right.rect, (IntRect{960, 0, 960, 1080}));
  EXPECT_FALSE(right.primary);
  run_tool({"xrandr", "--delmonitor", "RIGHT"});
  run_tool({"xrandr", "--delmonitor", "LEFT"});

  const WindowId window = *create_window(spec(170, 192, {0, 600}));
  EXPECT_EQ(scale_factor(window), 1.0);
  {
    // The enclosing block closes the file, which writes its contents out before xrdb reads it.
    std::ofstream resources("/tmp/zindle-x11-test-dpi-" + std::to_string(getpid()));
    resources << "Xft.dpi: 144\n";
  }
  ASSERT_EQ(run_tool({"xrdb", "-merge", "/tmp/zindle-x11-test-dpi-" + std::to_string(getpid())}), 0);
  Recorder recorder;
  // The scale follows the resource while the loop runs: 144 / 96 = 1.5, which turns 170 x 192 into
  // 255 x 288.
  EXPECT_TRUE(recorder.run_until([&] { return scale_factor(window) == 1.5; }));
  EXPECT_EQ(client_size(window), (IntSize{255, 288}));
  EXPECT_EQ(monitors().front().dpi, 144.0);
  // A window created after the change must start at the new scale, not just follow later changes.
  const WindowId later = *create_window(spec(170, 192, {300, 600}));
  EXPECT_EQ(client_size(later), (IntSize{255, 288}));

  // The unnamed stream is destroyed at the end of the statement, so the file is complete for xrdb.
  // Going back to 96 also restores the scale for the tests that follow.
  std::ofstream("/tmp/zindle-x11-test-dpi-" + std::to_string(getpid())) << "Xft.dpi: 96\n";
  run_tool({"xrdb", "-merge", "/tmp/zindle-x11-test-dpi-" + std::to_string(getpid())});
  std::remove(("/tmp/zindle-x11-test-dpi-" + std::to_string(getpid())).c_str());
  EXPECT_TRUE(recorder.run_until([&] { return scale_factor(window) == 1.0; }));
  EXPECT_EQ(client_size(window), (IntSize{170, 192}));
  destroy_window(window);
  destroy_window(later);
}

// A file that cannot be opened gives an empty string, so a paste that produced nothing fails in
// the comparison.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// xclip asks while our loop runs, the way any other program would paste.
std::string paste(const std::vector<std::string>& arguments) {
  const std::string output = "/tmp/zindle-x11-test-paste-" + std::to_string(getpid());
  // The text is served by this process, so waiting for xclip without running the loop would leave
  // both sides waiting for each other.
  const pid_t pid = spawn(arguments, output);
  int status = 0;
  bool finished = false;
  Recorder recorder;
  // The flag remembers that the child was reaped. run_until asks once more after the loop, and by
  // then waitpid would return -1 for a process that is gone.
  recorder.run_until([&] { return finished || (finished = waitpid(pid, &status, WNOHANG) == pid); });
  if (!finished) stop(pid);
  const std::string text = read_all(output);
  std::remove(output.c_str());
  return text;
}

TEST(X11Clipboard, OtherProgramsPasteTheText) {
  // Line breaks, quotes and non-ASCII characters show whether the bytes arrive unchanged as UTF-8.
  const std::string text = "{\n  \"hooks\": {}\n}\n复制配置";
  ASSERT_TRUE(set_clipboard_text(text));
  EXPECT_EQ(paste({"xclip", "-o", "-selection", "clipboard"}), text);
  EXPECT_EQ(paste({"xclip", "-o", "-selection", "clipboard", "-t", "text/plain;charset=utf-8"}), text);
  const std::string targets = paste({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"});
  for (const char* target : {"TARGETS", "TIMESTAMP", "UTF8_STRING", "text/plain;charset=utf-8", "TEXT"}) {
    EXPECT_NE(targets.find(target), std::string::npos) << target << " in " << targets;
  }
  ASSERT_TRUE(set_clipboard_text("second"));
  EXPECT_EQ(paste({"xclip", "-o", "-selection", "clipboard"}), "second");
}

TEST(X11Tray, WaitsForATrayDocksAndReportsClicks) {
  const TrayImage icon{16, 16, [] {
                         std::vector<std::uint8_t> pixels;
                         // 256 pixels fill the 16 x 16 icon with one opaque colour, 0x4a9fe0, so
                         // its centre can be recognized on screen at whatever size the tray shows
                         // it.
                         for (int i = 0; i < 256; ++i) pixels.insert(pixels.end(), {0x4a, 0x9f, 0xe0, 0xff});
                         return pixels;
                       }()};
  ASSERT_TRUE(create_tray(icon, "Zindle（点击打开菜单）"));
  // Creating the icon succeeds without a tray host; it simply has no rectangle until one docks it.
  EXPECT_EQ(tray_rect(), std::nullopt);

  const std::vector<std::string> trayer = {
      "trayer", "--edge",        "bottom", "--align",           "right", "--widthtype", "request", "--height",
      "32",     "--SetDockType", "false",  "--SetPartialStrut", "false"};
  pid_t tray_host = spawn(trayer);
  Recorder recorder;
  ASSERT_TRUE(recorder.run_until([] { return tray_rect().has_value(); }, 10s));
  // The tray host may still move the icon after docking it: follow its rectangle until the
  // icon shows at its centre.
  IntRect rect;
  int centre_x = 0;
  int centre_y = 0;
  EXPECT_TRUE(recorder.run_until(
      [&] {
        if (auto current = tray_rect()) rect = *current;
        centre_x = rect.x + rect.width / 2;
        centre_y = rect.y + rect.height / 2;
        return root_pixel(centre_x, centre_y) == 0x4a9fe0;
      },
      10s))
      << std::hex << root_pixel(centre_x, centre_y);
  EXPECT_GT(rect.width, 0);
  // The tray is 32 pixels high at the bottom edge of a 1080 pixel screen, so the icon cannot start
  // above row 1048.
  EXPECT_GE(rect.y, 1080 - 32);

  // Empties the queue so that the count below starts with the clicks made here.
  while (next_tray_click()) {
  }
  // The two right clicks are 100 ms apart, close enough for the second press to count as a double
  // click. The middle click follows at once but with another button, so it stays single.
  run_tool({"xdotool", "mousemove", std::to_string(centre_x), std::to_string(centre_y), "click", "1", "sleep", "0.5",
            "click", "--repeat", "2", "--delay", "100", "3", "click", "2"});
  std::vector<TrayClick> clicks;
  recorder.run_until([&] {
    while (auto click = next_tray_click()) clicks.push_back(*click);
    // Four clicks give eight entries, a press and a release each. Surplus entries from the same
    // drain are kept and fail the size check.
    return clicks.size() >= 8;
  });
  auto same = [](const TrayClick& a, const TrayClick& b) {
    return a.button == b.button && a.state == b.state && a.double_click == b.double_click;
  };
  const std::vector<TrayClick> expected = {
      {MouseButton::Left, ButtonState::Pressed, false},   {MouseButton::Left, ButtonState::Released, false},
      {MouseButton::Right, ButtonState::Pressed, false},  {MouseButton::Right, ButtonState::Released, false},
      {MouseButton::Right, ButtonState::Pressed, true},   {MouseButton::Right, ButtonState::Released, false},
      {MouseButton::Middle, ButtonState::Pressed, false}, {MouseButton::Middle, ButtonState::Released, false},
  };
  ASSERT_EQ(clicks.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(same(clicks[i], expected[i])) << "click " << i;

  // The tray goes away and a new one comes: the icon docks again.
  stop(tray_host);
  // The old icon rectangle has to disappear first; otherwise the next wait could be met by the
  // tray that was just stopped.
  EXPECT_TRUE(recorder.run_until([] { return !tray_rect().has_value(); }));
  tray_host = spawn(trayer);
  EXPECT_TRUE(recorder.run_until([] { return tray_rect().has_value(); }, 10s));
  destroy_tray();
  EXPECT_EQ(tray_rect(), std::nullopt);
  stop(tray_host);
}

}  // namespace
}  // namespace zindle::platform
