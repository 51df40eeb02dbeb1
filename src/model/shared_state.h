// The objects the three threads share: HookChannel, published_state, TitleMap.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "model/hook_event.h"

namespace zindle {

// Unbounded FIFO from the HTTP thread to the user-interface thread; a send never blocks.
class HookChannel {
 public:
  // Queues the event unless the receiving side has gone; returns whether it was queued.
  bool send(AppEvent event) {
    std::lock_guard lock(mutex_);
    if (receiver_closed_) return false;
    queue_.push_back(std::move(event));
    return true;
  }

  // The oldest queued event, without waiting.
  std::optional<AppEvent> try_receive() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    AppEvent event = std::move(queue_.front());
    queue_.pop_front();
    return event;
  }

  // The receiving side is gone: later sends are dropped.
  void close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_closed_ = true;
    queue_.clear();
  }

 private:
  std::mutex mutex_;
  std::deque<AppEvent> queue_;
  bool receiver_closed_ = false;
};

// From every pet's session_id to its mood, rewritten by the session table.
class PublishedState {
 public:
  nlohmann::json copy() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void replace(nlohmann::json value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  nlohmann::json value_ = nlohmann::json::object();
};

// From session_id to the title the titles thread found in its transcript.
struct TitleMap {
  std::mutex mutex;
  std::unordered_map<std::string, std::string> titles;
};

}  // namespace zindle
