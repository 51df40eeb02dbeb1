// The Win32 backend against a real window system (Wine on Xvfb, started by
// tests/e2e/win32_display.sh): what its window procedures do with the messages the system
// sends, seen through the events the core would get.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/win32/win32_internal.h"

#include <shellapi.h>

namespace zindle::platform {
namespace {

class Win32Display : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(initialize(error)) << error;
  }
  void TearDown() override {
    win32::event_queue().clear();
    shutdown();
  }

  WindowId make_window() {
    WindowSpec spec;
    spec.title = "Zindle";
    spec.logical_width = 170;
    spec.logical_height = 192;
    spec.position = {200, 150};
    const auto window = create_window(spec);
    EXPECT_TRUE(window.has_value());
    show_window(*window);
    return *window;
  }

  // Kinds of the events queued for the window since the last call.
  static std::vector<WindowEventKind> take_events(WindowId window) {
    std::vector<WindowEventKind> kinds;
    for (const auto& queued : win32::event_queue()) {
      if (queued.window == window) kinds.push_back(queued.event.kind);
    }
    win32::event_queue().clear();
    return kinds;
  }
};

TEST_F(Win32Display, APressHoldsTheCaptureUntilTheReleaseAndALostCaptureEndsIt) {
  const WindowId window = make_window();
  HWND hwnd = win32::to_hwnd(window);
  using Kind = WindowEventKind;

  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(85, 110));
  EXPECT_EQ(GetCapture(), hwnd);
  SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(85, 110));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(take_events(window), (std::vector<Kind>{Kind::ButtonPressed, Kind::ButtonReleased}));

  // Another window takes the capture, or the system cancels the mode: the press ends once.
  for (const bool cancel : {false, true}) {
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(85, 110));
    if (cancel) {
      SendMessageW(hwnd, WM_CANCELMODE, 0, 0);
    } else {
      SetCapture(win32::message_window());
    }
    EXPECT_NE(GetCapture(), hwnd);
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(85, 110));
    EXPECT_EQ(take_events(window), (std::vector<Kind>{Kind::ButtonPressed, Kind::ButtonReleased, Kind::ButtonReleased}))
        << "cancel " << cancel;
    ReleaseCapture();
  }
  destroy_window(window);
}

TEST_F(Win32Display, ADpiChangeTakesTheSuggestedRectangleAndRedrawsAtTheNewScale) {
  const WindowId window = make_window();
  ASSERT_EQ(client_size(window), (IntSize{170, 192}));
  take_events(window);

  RECT suggested{300, 200, 300 + 255, 200 + 288};
  SendMessageW(win32::to_hwnd(window), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(client_size(window), (IntSize{255, 288}));
  EXPECT_EQ(outer_position(window), (IntPoint{300, 200}));
  EXPECT_DOUBLE_EQ(scale_factor(window), 1.5);
  EXPECT_EQ(take_events(window), std::vector<WindowEventKind>{WindowEventKind::RedrawRequested});
  destroy_window(window);
}

TEST_F(Win32Display, OnlyMovesAndAWindowWithoutAFrameAskForARedraw) {
  const WindowId window = make_window();
  HWND hwnd = win32::to_hwnd(window);
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
  EXPECT_EQ(take_events(window), std::vector<WindowEventKind>{WindowEventKind::RedrawRequested});

  const std::vector<std::uint8_t> frame(170 * 192 * 4, 0x80);
  present(window, PixelView{frame.data(), 170, 192});
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
  EXPECT_TRUE(take_events(window).empty()) << "the system keeps a layered window's frame";

  move_window(window, {260, 180});
  move_window(window, {270, 190});
  EXPECT_EQ(take_events(window), std::vector<WindowEventKind>{WindowEventKind::RedrawRequested});
  destroy_window(window);
}

// Whether the shell holds the backend's icon: changing an icon that is not there fails.
bool tray_icon_shown() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = win32::message_window();
  data.uID = 1;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

TEST_F(Win32Display, TheTrayIconComesBackWhenTheShellSaysItRestarted) {
  const TrayImage image{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0xff)};
  ASSERT_TRUE(create_tray(image, "Zindle"));
  ASSERT_TRUE(tray_icon_shown());
  const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");

  // The shell lost the icon (it restarted) or still has it (the message came anyway).
  for (const bool lost : {true, false}) {
    if (lost) {
      NOTIFYICONDATAW data{};
      data.cbSize = sizeof(data);
      data.hWnd = win32::message_window();
      data.uID = 1;
      ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
      ASSERT_FALSE(tray_icon_shown());
    }
    SendMessageW(win32::message_window(), taskbar_created, 0, 0);
    EXPECT_TRUE(tray_icon_shown()) << "lost " << lost;
  }
  destroy_tray();
  EXPECT_FALSE(tray_icon_shown()) << "the icon outlived destroy_tray";
}

}  // namespace
}  // namespace zindle::platform
