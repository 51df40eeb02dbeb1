// Putting a frame on a window: the upload (shared memory when the server offers it) into a
// picture the server keeps as the window's background, the input shape that lets clicks
// through transparent pixels, and the bounding shape that stands in for alpha when no
// compositor runs.
//
// Without a compositor, pixels outside the bounding shape are not kept, and a window
// manager's frame copies our shape only some milliseconds later: whatever the shape newly
// lets through is painted by the server from the background, which is already the new
// picture. Nothing ever shows a region the picture has not filled.
#include "platform/x11/x11_internal.h"

#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <limits>

namespace zindle::platform {
namespace x11 {
namespace {

// Window sizes travel as 16-bit numbers in the protocol.
constexpr std::int32_t MAX_FRAME_SIDE = std::numeric_limits<std::int16_t>::max();

bool& compositor_active() {
  static bool active = false;
  return active;
}

bool read_compositor_owner() { return XGetSelectionOwner(display(), connection().atoms.compositor_selection) != None; }

// XDestroyImage frees the pixel memory too, which is never Xlib's here.
void destroy_image_header(XImage* image) {
  image->data = nullptr;
  XDestroyImage(image);
}

bool create_shm_image(WindowRecord& window, std::int32_t width, std::int32_t height) {
  Display* d = display();
  XImage* image = XShmCreateImage(d, window.visual, static_cast<unsigned>(window.depth), ZPixmap, nullptr, &window.shm,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (!image) return false;
  const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * image->height;
  window.shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (window.shm.shmid < 0) {
    destroy_image_header(image);
    return false;
  }
  window.shm.shmaddr = static_cast<char*>(shmat(window.shm.shmid, nullptr, 0));
  if (window.shm.shmaddr == reinterpret_cast<char*>(-1)) {
    shmctl(window.shm.shmid, IPC_RMID, nullptr);
    destroy_image_header(image);
    return false;
  }
  image->data = window.shm.shmaddr;
  window.shm.readOnly = False;
  ErrorTrap trap;
  XShmAttach(d, &window.shm);
  const bool attached = !trap.failed();
  // Marked for removal now, so the segment goes away with the last attachment even if we crash.
  shmctl(window.shm.shmid, IPC_RMID, nullptr);
  if (!attached) {
    // HACK: a remote server accepts the extension query but cannot attach our memory.
    connection().has_shm = false;
    shmdt(window.shm.shmaddr);
    destroy_image_header(image);
    return false;
  }
  window.image = image;
  window.shm_attached = true;
  return true;
}

bool create_client_image(WindowRecord& window, std::int32_t width, std::int32_t height) {
  window.client_pixels.assign(static_cast<std::size_t>(width) * height, 0);
  XImage* image = XCreateImage(display(), window.visual, static_cast<unsigned>(window.depth), ZPixmap, 0,
                               reinterpret_cast<char*>(window.client_pixels.data()), static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 32, width * 4);
  if (!image) {
    window.client_pixels.clear();
    return false;
  }
  // Our words are native; Xlib swaps them if the server wants the other order.
  image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  window.image = image;
  return true;
}

void release_pictures(WindowRecord& window) {
  for (Pixmap& picture : window.pictures) {
    if (picture) XFreePixmap(display(), picture);
    picture = 0;
  }
  window.picture_size = {};
}

bool ensure_pictures(WindowRecord& window, IntSize size) {
  if (window.pictures[0] && window.picture_size == size) return true;
  release_pictures(window);
  ErrorTrap trap;
  for (Pixmap& picture : window.pictures) {
    picture = XCreatePixmap(display(), window.xid, static_cast<unsigned>(size.width),
                            static_cast<unsigned>(size.height), static_cast<unsigned>(window.depth));
  }
  if (trap.failed()) {
    release_pictures(window);
    return false;
  }
  window.picture_size = size;
  return true;
}

// The server may still be reading the shared segment for the previous frame.
void wait_for_upload(WindowRecord& window) {
  if (window.put_serial == 0) return;
  XSync(display(), False);
  window.put_serial = 0;
}

bool ensure_image(WindowRecord& window, std::int32_t width, std::int32_t height) {
  if (window.image && window.image->width == width && window.image->height == height) {
    wait_for_upload(window);
    return true;
  }
  release_image(window);
  if (connection().has_shm && create_shm_image(window, width, height)) return true;
  return create_client_image(window, width, height);
}

}  // namespace

void start_compositor_watch() {
  const Connection& c = connection();
  if (c.has_xfixes) {
    XFixesSelectSelectionInput(c.display, c.root, c.atoms.compositor_selection,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
  }
  compositor_active() = read_compositor_owner();
}

// A compositor starting or stopping switches every window between the two ways of showing
// transparency, which need other pixels and shapes: each window asks for its frame again.
bool handle_compositor_event(const XEvent& event) {
  const Connection& c = connection();
  if (!c.has_xfixes || event.type != c.xfixes_event_base + XFixesSelectionNotify) return false;
  const bool active = read_compositor_owner();
  if (active != compositor_active()) {
    compositor_active() = active;
    for (const auto& [xid, window] : window_records()) queue_redraw(xid);
  }
  return true;
}

bool cut_out_mode(const WindowRecord& window) { return !window.argb || !compositor_active(); }

void apply_shapes(WindowRecord& window, std::vector<Band> bands, bool cut_out) {
  if (window.shapes_set && cut_out == window.cut_out && bands == window.bands) return;
  window.bands = std::move(bands);
  window.shapes_set = true;
  window.cut_out = cut_out;
  if (!connection().has_shape) return;
  std::vector<XRectangle> rectangles;
  rectangles.reserve(window.bands.size());
  for (const Band& band : window.bands) {
    rectangles.push_back({static_cast<short>(band.x), static_cast<short>(band.y),
                          static_cast<unsigned short>(band.width), static_cast<unsigned short>(band.height)});
  }
  Display* d = display();
  const int count = static_cast<int>(rectangles.size());
  XShapeCombineRectangles(d, window.xid, ShapeInput, 0, 0, rectangles.data(), count, ShapeSet, YXBanded);
  const Window frame = window.frame;
  if (!cut_out) {
    XShapeCombineMask(d, window.xid, ShapeBounding, 0, 0, None, ShapeSet);
    return;
  }
  // HACK: a window manager copies our bounding shape to its frame some milliseconds later;
  // until then what our window gives up shows the frame's own background, black. So the frame
  // is shaped with ours, in the order that never shows it: first it loses what we lose, then
  // we change, then it takes what we took (which our background paints at once).
  if (frame) XShapeCombineRectangles(d, frame, ShapeBounding, 0, 0, rectangles.data(), count, ShapeIntersect, YXBanded);
  XShapeCombineRectangles(d, window.xid, ShapeBounding, 0, 0, rectangles.data(), count, ShapeSet, YXBanded);
  if (frame) XShapeCombineShape(d, frame, ShapeBounding, 0, 0, window.xid, ShapeBounding, ShapeSet);
}

void release_image(WindowRecord& window) {
  if (window.pictures[0]) {
    XSetWindowBackground(display(), window.xid, 0);
    release_pictures(window);
  }
  if (!window.image) return;
  if (window.shm_attached) {
    XShmDetach(display(), &window.shm);
    shmdt(window.shm.shmaddr);
    window.shm_attached = false;
  }
  destroy_image_header(window.image);
  window.image = nullptr;
  window.client_pixels.clear();
  window.put_serial = 0;
}

void shm_completed(const XEvent& event) {
  const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
  for (auto& [xid, window] : window_records()) {
    const bool ours = done.drawable == window.pictures[0] || done.drawable == window.pictures[1];
    if (ours && window.put_serial != 0 && done.serial >= window.put_serial) {
      window.put_serial = 0;
    }
  }
}

}  // namespace x11

using namespace x11;

void present(WindowId window, PixelView frame) {
  WindowRecord* record = find_window(window);
  if (!record || !frame.rgba || frame.width < 1 || frame.height < 1) return;
  if (frame.width > MAX_FRAME_SIDE || frame.height > MAX_FRAME_SIDE) return;
  // Like a layered window, the window takes the frame's size.
  resize_window(*record, IntSize{frame.width, frame.height});
  if (!ensure_image(*record, frame.width, frame.height)) return;
  const IntSize size{frame.width, frame.height};
  if (!ensure_pictures(*record, size)) return;
  const std::size_t next = 1 - record->shown;
  const Pixmap picture = record->pictures[next];
  XImage* image = record->image;
  auto* words = reinterpret_cast<std::uint32_t*>(image->data);
  const auto stride = static_cast<std::size_t>(image->bytes_per_line) / 4;
  const bool cut_out = cut_out_mode(*record);
  if (cut_out) {
    to_cut_out_argb(frame, words, stride);
  } else {
    to_argb(frame, words, stride);
  }
  Display* d = display();
  const auto width = static_cast<unsigned>(frame.width);
  const auto height = static_cast<unsigned>(frame.height);
  if (record->shm_attached) {
    record->put_serial = NextRequest(d);
    XShmPutImage(d, picture, record->gc, image, 0, 0, 0, 0, width, height, True);
  } else {
    XPutImage(d, picture, record->gc, image, 0, 0, 0, 0, width, height);
  }
  XSetWindowBackgroundPixmap(d, record->xid, picture);
  record->shown = next;
  apply_shapes(*record, coverage_bands(frame, cut_out ? CUT_OUT_MIN_ALPHA : ANY_COVERAGE), cut_out);
  XCopyArea(d, picture, record->xid, record->gc, 0, 0, width, height, 0, 0);
}

}  // namespace zindle::platform
