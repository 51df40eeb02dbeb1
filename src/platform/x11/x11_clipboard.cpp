// Clipboard text: we own the CLIPBOARD selection and hand the text to whoever asks.
#include "platform/x11/x11_internal.h"

#include <X11/Xatom.h>

namespace zindle::platform {
namespace x11 {
namespace {

// Copying moves no text by itself: set_clipboard_text claims the selection and keeps the string,
// and the bytes leave only when another client sends a SelectionRequest, which
// handle_clipboard_event passes to answer. Both sides share one static state, so text, owned_since
// and owned must change together. Another client's claim arrives as SelectionClear and drops the
// text. The owner window is created on the first copy and kept until destroy_clipboard.
struct ClipboardState {
  Window owner = None;  // an unmapped window that holds the selection
  std::string text;
  Time owned_since = CurrentTime;
  bool owned = false;
};

ClipboardState& clipboard() {
  static ClipboardState state;
  return state;
}

Window owner_window() {
  ClipboardState& s = clipboard();
  if (s.owner == None) {
    XSetWindowAttributes attributes{};
    // server_time waits for a PropertyNotify on this window; without this mask the event would
    // never come and the wait would not end.
    attributes.event_mask = PropertyChangeMask;
    s.owner = XCreateWindow(display(), connection().root, 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask,
                            &attributes);
  }
  return s.owner;
}

Bool is_probe_notify(Display*, XEvent* event, XPointer window) {
  return event->type == PropertyNotify && event->xproperty.window == *reinterpret_cast<Window*>(window) &&
         event->xproperty.atom == connection().atoms.timestamp_probe;
}

// The server's current time, which selection ownership should carry rather than CurrentTime:
// appending nothing to a property makes the server report the time of the change.
Time server_time(Window window) {
  Display* d = display();
  XChangeProperty(d, window, connection().atoms.timestamp_probe, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event;
  // Blocks until the probe's event arrives and removes only that one, so other queued events stay
  // for the event loop.
  XIfEvent(d, &event, is_probe_notify, reinterpret_cast<XPointer>(&window));
  return event.xproperty.time;
}

// The largest text one property change can carry; longer texts would need the INCR protocol.
std::size_t max_text_bytes() {
  Display* d = display();
  // Zero means the server lacks the big-requests extension. Both calls count in 4-byte units:
  // 65535 units give 65535 * 4 - 24 = 262116 bytes of text.
  long units = XExtendedMaxRequestSize(d);
  if (units == 0) units = XMaxRequestSize(d);
  constexpr long REQUEST_HEADER_BYTES = 24;
  return static_cast<std::size_t>(units * 4 - REQUEST_HEADER_BYTES);
}

void answer(const XSelectionRequestEvent& request) {
  ClipboardState& s = clipboard();
  const Atoms& atoms = connection().atoms;
  Display* d = display();
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  // None tells the requestor it was refused, and it stays so for an unknown target, another
  // selection, or when we no longer own the clipboard.
  reply.property = None;
  // Clients that predate ICCCM 2 name no property; the target then serves as one.
  const Atom property = request.property != None ? request.property : request.target;
  if (s.owned && request.selection == atoms.clipboard) {
    const auto* text = reinterpret_cast<const unsigned char*>(s.text.data());
    const int length = static_cast<int>(s.text.size());
    if (request.target == atoms.targets) {
      Atom targets[] = {atoms.targets, atoms.timestamp, atoms.utf8_string, atoms.text_plain_utf8, atoms.text};
      XChangeProperty(d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(targets), static_cast<int>(std::size(targets)));
      reply.property = property;
    } else if (request.target == atoms.timestamp) {
      // Xlib reads format 32 data as an array of long, even where long has 64 bits, so a 32-bit
      // integer would not do here.
      long time = static_cast<long>(s.owned_since);
      XChangeProperty(d, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&time), 1);
      reply.property = property;
    } else if (request.target == atoms.utf8_string || request.target == atoms.text) {
      XChangeProperty(d, request.requestor, property, atoms.utf8_string, 8, PropModeReplace, text, length);
      reply.property = property;
    } else if (request.target == atoms.text_plain_utf8) {
      XChangeProperty(d, request.requestor, property, atoms.text_plain_utf8, 8, PropModeReplace, text, length);
      reply.property = property;
    }
  }
  XEvent event{};
  event.xselection = reply;
  // Sent after the property is written, and for refusals too, since the requestor waits for this
  // event.
  XSendEvent(d, request.requestor, False, NoEventMask, &event);
}

}  // namespace

bool handle_clipboard_event(const XEvent& event) {
  ClipboardState& s = clipboard();
  if (s.owner == None) return false;
  switch (event.type) {
    case SelectionRequest:
      if (event.xselectionrequest.owner != s.owner) return false;
      answer(event.xselectionrequest);
      return true;
    case SelectionClear:
      if (event.xselectionclear.window != s.owner) return false;
      if (event.xselectionclear.selection == connection().atoms.clipboard) {
        s.owned = false;
        s.text.clear();
      }
      return true;
    // Claims the notifications that no server_time call is waiting for, such as later changes on
    // our window.
    case PropertyNotify: return event.xproperty.window == s.owner;
    default: return false;
  }
}

void destroy_clipboard() {
  ClipboardState& s = clipboard();
  if (s.owner != None && display()) XDestroyWindow(display(), s.owner);
  // Forgets the window id as well, so that a later copy creates a new window.
  s = ClipboardState{};
}

}  // namespace x11

using namespace x11;

bool set_clipboard_text(const std::string& utf8) {
  Display* d = display();
  if (!d || utf8.size() > max_text_bytes()) return false;
  const Window owner = owner_window();
  const Time now = server_time(owner);
  XSetSelectionOwner(d, connection().atoms.clipboard, owner, now);
  // The server silently ignores a claim older than the selection's last change, so only asking
  // back shows whether it worked. The stored text is replaced only after that.
  if (XGetSelectionOwner(d, connection().atoms.clipboard) != owner) return false;
  ClipboardState& s = clipboard();
  s.text = utf8;
  s.owned_since = now;
  s.owned = true;
  return true;
}

}  // namespace zindle::platform
