// A platform window that is destroyed with its owner.
#pragma once

#include <utility>

#include "platform/platform.h"

namespace zindle {

// Holds at most one window id and destroys that window on destruction or when another is moved in;
// moving leaves 0 behind, so a moved-from object destroys nothing.
class OwnedWindow {
 public:
  OwnedWindow() = default;
  explicit OwnedWindow(platform::WindowId id) : id_(id) {}
  OwnedWindow(OwnedWindow&& other) noexcept : id_(other.release()) {}
  OwnedWindow& operator=(OwnedWindow&& other) noexcept {
    // A self-move would otherwise destroy the window and keep its dead id.
    if (this != &other) {
      if (id_ != 0) platform::destroy_window(id_);
      id_ = other.release();
    }
    return *this;
  }
  OwnedWindow(const OwnedWindow&) = delete;
  OwnedWindow& operator=(const OwnedWindow&) = delete;
  ~OwnedWindow() {
    if (id_ != 0) platform::destroy_window(id_);
  }

  platform::WindowId id() const { return id_; }

 private:
  platform::WindowId release() { return std::exchange(id_, 0); }

  platform::WindowId id_ = 0;  // 0: no window
};

}  // namespace zindle
