// The tray icon as a StatusNotifierItem on the session bus, for the panels that show no
// XEmbed icons (KDE Plasma, GNOME with the AppIndicator extension), through sd-bus.
//
// The item is offered while a StatusNotifierWatcher is on the bus, and the XEmbed icon
// steps back meanwhile; the watcher is followed as it comes and goes. Its clicks join the
// XEmbed icon's queue. The bus is read by the event loop like the X connection: nothing
// here waits except the first question at start, which has a short time limit.
#include "platform/x11/x11_internal.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace zindle::platform {
namespace x11 {
namespace {

constexpr const char* WATCHER = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* BUS = "org.freedesktop.DBus";
constexpr const char* BUS_PATH = "/org/freedesktop/DBus";
// A bus that does not answer this soon at start is left alone, and so is the item.
constexpr std::uint64_t CALL_TIMEOUT_MICROSECONDS = 250'000;
// Hosts pick the pixmap nearest to the size they draw.
constexpr std::array<std::int32_t, 6> PIXMAP_SIDES = {16, 22, 24, 32, 48, 64};
constexpr std::string_view NO_MENU = "/NO_DBUSMENU";
// A watcher that has just taken its name may not answer yet: the offer is made again.
constexpr std::chrono::milliseconds RETRY_PERIOD{200};
constexpr int MAX_ATTEMPTS = 10;

struct Pixmap {
  std::int32_t side = 0;
  std::vector<std::uint8_t> argb;
};

struct ItemState {
  sd_bus* bus = nullptr;
  sd_bus_slot* object = nullptr;
  sd_bus_slot* watcher_match = nullptr;
  sd_bus_slot* registration = nullptr;  // the call in flight
  int attempts = 0;                     // offers to the current watcher
  std::optional<Clock::time_point> retry_at;
  std::string name;  // ours on the bus
  std::string tooltip;
  std::vector<Pixmap> pixmaps;
  bool registered = false;  // the watcher has the item
};

ItemState& item() {
  static ItemState state;
  return state;
}

void set_registered(bool registered) {
  ItemState& s = item();
  if (s.registered == registered) return;
  s.registered = registered;
  status_item_changed(registered);
}

int append_pixmaps(sd_bus_message* reply, const std::vector<Pixmap>& pixmaps) {
  int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
  for (const Pixmap& pixmap : pixmaps) {
    if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "iiay");
    if (r >= 0) r = sd_bus_message_append(reply, "ii", pixmap.side, pixmap.side);
    if (r >= 0) r = sd_bus_message_append_array(reply, 'y', pixmap.argb.data(), pixmap.argb.size());
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

int get_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*, sd_bus_error*) {
  const ItemState& s = item();
  const std::string_view name = property;
  if (name == "Category") return sd_bus_message_append(reply, "s", "ApplicationStatus");
  if (name == "Id") return sd_bus_message_append(reply, "s", "zindle");
  if (name == "Title") return sd_bus_message_append(reply, "s", "Zindle");
  if (name == "Status") return sd_bus_message_append(reply, "s", "Active");
  if (name == "WindowId") return sd_bus_message_append(reply, "i", 0);
  if (name == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);
  if (name == "Menu") return sd_bus_message_append(reply, "o", NO_MENU.data());
  if (name == "IconPixmap") return append_pixmaps(reply, s.pixmaps);
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return append_pixmaps(reply, {});
  if (name == "ToolTip") {
    int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
    if (r >= 0) r = sd_bus_message_append(reply, "s", "");
    if (r >= 0) r = append_pixmaps(reply, {});
    if (r >= 0) r = sd_bus_message_append(reply, "ss", s.tooltip.c_str(), "");
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
  }
  // The names of icons from a theme, which we have none of.
  return sd_bus_message_append(reply, "s", "");
}

// Activate, SecondaryActivate and ContextMenu all open our own menu, at the place the host
// reports; hosts that do not know it send (0, 0).
int on_click(sd_bus_message* call, MouseButton button) {
  std::int32_t x = 0, y = 0;
  const int r = sd_bus_message_read(call, "ii", &x, &y);
  if (r < 0) return r;
  TrayClick click{button, ButtonState::Released, false};
  if (x != 0 || y != 0) click.position = IntPoint{x, y};
  queue_tray_click(click);
  return sd_bus_reply_method_return(call, "");
}

int on_activate(sd_bus_message* call, void*, sd_bus_error*) { return on_click(call, MouseButton::Left); }
int on_context_menu(sd_bus_message* call, void*, sd_bus_error*) { return on_click(call, MouseButton::Right); }
int on_scroll(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, ""); }

const sd_bus_vtable ITEM_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", get_property, 0, 0),
    SD_BUS_PROPERTY("Status", "s", get_property, 0, 0),
    SD_BUS_PROPERTY("WindowId", "i", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", get_property, 0, 0),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", get_property, 0, 0),
    SD_BUS_PROPERTY("OverlayIconName", "s", get_property, 0, 0),
    SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", get_property, 0, 0),
    SD_BUS_PROPERTY("AttentionIconName", "s", get_property, 0, 0),
    SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", get_property, 0, 0),
    SD_BUS_PROPERTY("AttentionMovieName", "s", get_property, 0, 0),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", get_property, 0, 0),
    SD_BUS_PROPERTY("ItemIsMenu", "b", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", on_activate, 0),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", on_activate, 0),
    SD_BUS_METHOD("ContextMenu", "ii", "", on_context_menu, 0),
    SD_BUS_METHOD("Scroll", "is", "", on_scroll, 0),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
    SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

int on_registered(sd_bus_message* reply, void*, sd_bus_error*) {
  ItemState& s = item();
  s.registration = sd_bus_slot_unref(s.registration);
  const bool taken = !sd_bus_message_is_method_error(reply, nullptr);
  if (!taken && s.attempts < MAX_ATTEMPTS) s.retry_at = Clock::now() + RETRY_PERIOD;
  set_registered(taken);
  return 0;
}

// Offers the item to the watcher that is on the bus now; the answer comes to on_registered.
void register_async() {
  ItemState& s = item();
  s.registration = sd_bus_slot_unref(s.registration);
  s.retry_at.reset();
  ++s.attempts;
  sd_bus_call_method_async(s.bus, &s.registration, WATCHER, WATCHER_PATH, WATCHER, "RegisterStatusNotifierItem",
                           on_registered, nullptr, "s", s.name.c_str());
}

// A watcher started (a panel came up) or went away: the item follows it.
int on_watcher_owner_changed(sd_bus_message* signal, void*, sd_bus_error*) {
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  if (sd_bus_message_read(signal, "sss", &name, &old_owner, &new_owner) < 0) return 0;
  item().attempts = 0;
  if (new_owner && *new_owner) {
    register_async();
  } else {
    item().retry_at.reset();
    set_registered(false);
  }
  return 0;
}

bool watcher_present(sd_bus* bus) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int present = 0;
  if (sd_bus_call_method(bus, BUS, BUS_PATH, BUS, "NameHasOwner", &error, &reply, "s", WATCHER) >= 0) {
    if (sd_bus_message_read(reply, "b", &present) < 0) present = 0;
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return present != 0;
}

void close_bus() {
  ItemState& s = item();
  s.registration = sd_bus_slot_unref(s.registration);
  s.watcher_match = sd_bus_slot_unref(s.watcher_match);
  s.object = sd_bus_slot_unref(s.object);
  s.bus = sd_bus_flush_close_unref(s.bus);
  set_registered(false);
}

}  // namespace

bool status_item_start(const TrayImage& image, const std::string& tooltip) {
  ItemState& s = item();
  status_item_set_image(image);
  s.tooltip = tooltip;
  if (s.bus) return s.registered;
  if (sd_bus_open_user(&s.bus) < 0) {
    s.bus = nullptr;
    return false;
  }
  sd_bus_set_method_call_timeout(s.bus, CALL_TIMEOUT_MICROSECONDS);
  const bool present = watcher_present(s.bus);
  if (!sd_bus_is_open(s.bus)) {
    close_bus();
    return false;
  }
  s.name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  const std::string match = std::string("type='signal',sender='") + BUS + "',interface='" + BUS +
                            "',member='NameOwnerChanged',arg0='" + WATCHER + "'";
  if (sd_bus_add_object_vtable(s.bus, &s.object, ITEM_PATH, ITEM_INTERFACE, ITEM_VTABLE, nullptr) < 0 ||
      sd_bus_request_name(s.bus, s.name.c_str(), 0) < 0 ||
      sd_bus_add_match(s.bus, &s.watcher_match, match.c_str(), on_watcher_owner_changed, nullptr) < 0) {
    close_bus();
    return false;
  }
  if (!present) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const bool taken = sd_bus_call_method(s.bus, WATCHER, WATCHER_PATH, WATCHER, "RegisterStatusNotifierItem", &error,
                                        nullptr, "s", s.name.c_str()) >= 0;
  sd_bus_error_free(&error);
  s.registered = taken;
  return taken;
}

void status_item_set_image(const TrayImage& image) {
  ItemState& s = item();
  s.pixmaps.clear();
  for (const std::int32_t side : PIXMAP_SIDES) {
    if (auto argb = status_item_pixmap(image, side); !argb.empty()) s.pixmaps.push_back({side, std::move(argb)});
  }
  if (s.bus && s.registered) sd_bus_emit_signal(s.bus, ITEM_PATH, ITEM_INTERFACE, "NewIcon", "");
}

void status_item_stop() {
  if (item().bus) close_bus();
  item() = ItemState{};
}

std::optional<BusWait> status_item_wait() {
  ItemState& s = item();
  if (!s.bus) return std::nullopt;
  const int fd = sd_bus_get_fd(s.bus);
  const int events = sd_bus_get_events(s.bus);
  if (fd < 0 || events < 0) return std::nullopt;
  BusWait wait{fd, static_cast<short>(events), std::nullopt};
  std::uint64_t timeout = 0;
  if (sd_bus_get_timeout(s.bus, &timeout) >= 0 && timeout != UINT64_MAX) {
    wait.deadline = Clock::time_point(std::chrono::microseconds(timeout));
  }
  if (s.retry_at && (!wait.deadline || *s.retry_at < *wait.deadline)) wait.deadline = s.retry_at;
  return wait;
}

void status_item_process() {
  ItemState& s = item();
  if (!s.bus) return;
  if (s.retry_at && Clock::now() >= *s.retry_at) register_async();
  int r = 0;
  while ((r = sd_bus_process(s.bus, nullptr)) > 0) {
  }
  // The bus went away (its daemon ended): the XEmbed icon takes over for good.
  if (r < 0) close_bus();
}

}  // namespace x11
}  // namespace zindle::platform
