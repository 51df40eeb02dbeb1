#!/usr/bin/env python3
"""Looks at a running X display the way a user's eyes and a profiler would, for the
end-to-end tests. Plain Xlib through ctypes, so the tests need no Python X packages.

  x11_probe.py presents SECONDS WINDOW...  the most pictures put on any one of the windows
                                           per second (image uploads and copies onto it,
                                           as the server receives them)
  x11_probe.py black SECONDS WINDOW...     captures the windows' screen areas every few
                                           milliseconds; prints the most black pixels seen
                                           in one capture
  x11_probe.py latency PORT SESSION        posts notifications that flip the session's mood
                                           and prints the longest time in ms until GET
                                           /state shows each
  x11_probe.py compositor                  exit status 0 when a compositor owns _NET_WM_CM_S0
  x11_probe.py white X Y WIDTH HEIGHT      maps a plain white window until killed
"""
import array
import ctypes
import http.client
import json
import signal
import sys
import time

xlib = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")

c_display = ctypes.c_void_p
c_window = ctypes.c_ulong

xlib.XOpenDisplay.restype = c_display
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XDefaultRootWindow.restype = c_window
xlib.XDefaultRootWindow.argtypes = [c_display]
xlib.XDefaultScreen.argtypes = [c_display]
xlib.XWhitePixel.restype = ctypes.c_ulong
xlib.XWhitePixel.argtypes = [c_display, ctypes.c_int]
xlib.XGetImage.restype = ctypes.c_void_p
xlib.XGetImage.argtypes = [c_display, c_window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                           ctypes.c_ulong, ctypes.c_int]
xlib.XTranslateCoordinates.argtypes = [c_display, c_window, c_window, ctypes.c_int, ctypes.c_int,
                                       ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                       ctypes.POINTER(c_window)]
xlib.XGetGeometry.argtypes = [c_display, c_window, ctypes.POINTER(c_window)] + \
    [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
xlib.XFree.argtypes = [ctypes.c_void_p]
xlib.XInternAtom.restype = ctypes.c_ulong
xlib.XInternAtom.argtypes = [c_display, ctypes.c_char_p, ctypes.c_int]
xlib.XGetSelectionOwner.restype = c_window
xlib.XGetSelectionOwner.argtypes = [c_display, ctypes.c_ulong]
xlib.XQueryExtension.argtypes = [c_display, ctypes.c_char_p] + [ctypes.POINTER(ctypes.c_int)] * 3
xlib.XCreateSimpleWindow.restype = c_window
xlib.XCreateSimpleWindow.argtypes = [c_display, c_window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
xlib.XMapWindow.argtypes = [c_display, c_window]
xlib.XSync.argtypes = [c_display, ctypes.c_int]
xlib.XFlush.argtypes = [c_display]
xlib.XSetWMNormalHints.argtypes = [c_display, c_window, ctypes.c_void_p]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class RecordRange8(ctypes.Structure):
    _fields_ = [("first", ctypes.c_ubyte), ("last", ctypes.c_ubyte)]


class RecordRange16(ctypes.Structure):
    _fields_ = [("first", ctypes.c_ushort), ("last", ctypes.c_ushort)]


class RecordExtRange(ctypes.Structure):
    _fields_ = [("ext_major", RecordRange8), ("ext_minor", RecordRange16)]


class RecordRange(ctypes.Structure):
    _fields_ = [("core_requests", RecordRange8), ("core_replies", RecordRange8),
                ("ext_requests", RecordExtRange), ("ext_replies", RecordExtRange),
                ("delivered_events", RecordRange8), ("device_events", RecordRange8), ("errors", RecordRange8),
                ("client_started", ctypes.c_int), ("client_died", ctypes.c_int)]


class RecordInterceptData(ctypes.Structure):
    _fields_ = [("id_base", ctypes.c_ulong), ("server_time", ctypes.c_ulong), ("client_seq", ctypes.c_ulong),
                ("category", ctypes.c_int), ("client_swapped", ctypes.c_int),
                ("data", ctypes.POINTER(ctypes.c_ubyte)), ("data_len", ctypes.c_ulong)]


RECORD_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(RecordInterceptData))
xtst.XRecordAllocRange.restype = ctypes.POINTER(RecordRange)
xtst.XRecordCreateContext.restype = ctypes.c_ulong
xtst.XRecordCreateContext.argtypes = [c_display, ctypes.c_int, ctypes.POINTER(ctypes.c_ulong), ctypes.c_int,
                                      ctypes.POINTER(ctypes.POINTER(RecordRange)), ctypes.c_int]
xtst.XRecordEnableContextAsync.argtypes = [c_display, ctypes.c_ulong, RECORD_CALLBACK, ctypes.c_void_p]
xtst.XRecordProcessReplies.argtypes = [c_display]
xtst.XRecordDisableContext.argtypes = [c_display, ctypes.c_ulong]
xtst.XRecordFreeData.argtypes = [ctypes.POINTER(RecordInterceptData)]

X_COPY_AREA = 62
X_PUT_IMAGE = 72
SHM_PUT_IMAGE = 3
RECORD_ALL_CLIENTS = 3
RECORD_FROM_CLIENT = 1


def open_display():
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    return display


def screen_origin(display, window):
    x, y, child = ctypes.c_int(), ctypes.c_int(), c_window()
    xlib.XTranslateCoordinates(display, window, xlib.XDefaultRootWindow(display), 0, 0, ctypes.byref(x),
                               ctypes.byref(y), ctypes.byref(child))
    return x.value, y.value


def size(display, window):
    root, x, y = c_window(), ctypes.c_int(), ctypes.c_int()
    width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
    xlib.XGetGeometry(display, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y), ctypes.byref(width),
                      ctypes.byref(height), ctypes.byref(border), ctypes.byref(depth))
    return width.value, height.value


def presents(seconds, windows):
    control, data_display = open_display(), open_display()
    major, first_event, first_error = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
    if not xlib.XQueryExtension(control, b"MIT-SHM", ctypes.byref(major), ctypes.byref(first_event),
                                ctypes.byref(first_error)):
        major.value = 0
    record_range = xtst.XRecordAllocRange()
    record_range.contents.core_requests.first = X_COPY_AREA
    record_range.contents.core_requests.last = X_PUT_IMAGE
    if major.value:
        record_range.contents.ext_requests.ext_major.first = major.value
        record_range.contents.ext_requests.ext_major.last = major.value
        record_range.contents.ext_requests.ext_minor.first = SHM_PUT_IMAGE
        record_range.contents.ext_requests.ext_minor.last = SHM_PUT_IMAGE
    clients = ctypes.c_ulong(RECORD_ALL_CLIENTS)
    context = xtst.XRecordCreateContext(control, 0, ctypes.byref(clients), 1, ctypes.byref(record_range), 1)
    xlib.XSync(control, 0)
    counts = {window: [] for window in windows}

    def intercepted(_, data):
        record = data.contents
        if record.category == RECORD_FROM_CLIENT and record.data_len >= 3:
            request = bytes(record.data[:16])
            opcode = request[0]
            target = None
            if opcode == X_COPY_AREA:
                target = int.from_bytes(request[8:12], "little")
            elif opcode == X_PUT_IMAGE or (major.value and opcode == major.value and request[1] == SHM_PUT_IMAGE):
                target = int.from_bytes(request[4:8], "little")
            if target in counts:
                counts[target].append(time.monotonic())
        xtst.XRecordFreeData(data)

    callback = RECORD_CALLBACK(intercepted)
    xtst.XRecordEnableContextAsync(data_display, context, callback, None)
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        xtst.XRecordProcessReplies(data_display)
        time.sleep(0.002)
    xtst.XRecordDisableContext(control, context)
    xlib.XSync(control, 0)
    elapsed = time.monotonic() - start
    print(max(round(len(times) / elapsed) for times in counts.values()))


def black(seconds, windows):
    display = open_display()
    root = xlib.XDefaultRootWindow(display)
    sizes = {window: size(display, window) for window in windows}
    worst = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for window in windows:
            x, y = screen_origin(display, window)
            width, height = sizes[window]
            image = xlib.XGetImage(display, root, x, y, width, height, 0xFFFFFFFF, 2)  # ZPixmap
            if not image:
                continue
            header = ctypes.cast(image, ctypes.POINTER(XImage)).contents
            pixels = array.array("I", ctypes.string_at(header.data, header.bytes_per_line * header.height))
            worst = max(worst, sum(1 for pixel in pixels if pixel & 0xFFFFFF == 0))
            xlib.XFree(header.data)
            xlib.XFree(image)
        time.sleep(0.003)
    print(worst)


def latency(port, session):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)

    def request(method, body=None):
        connection.request(method, "/state", body=body, headers={"Content-Type": "application/json"})
        return connection.getresponse().read()

    worst = 0.0
    for attempt in range(20):
        hook, mood = ("Stop", "done") if attempt % 2 == 0 else ("UserPromptSubmit", "working")
        start = time.monotonic()
        request("POST", json.dumps({"session_id": session, "hook_event_name": hook}))
        while json.loads(request("GET"))["states"].get(session) != mood:
            if time.monotonic() - start > 10:
                break
        worst = max(worst, time.monotonic() - start)
        time.sleep(0.03)
    print(round(worst * 1000))


def compositor():
    display = open_display()
    screen = xlib.XDefaultScreen(display)
    selection = xlib.XInternAtom(display, b"_NET_WM_CM_S%d" % screen, 0)
    sys.exit(0 if xlib.XGetSelectionOwner(display, selection) else 1)


def white(x, y, width, height):
    display = open_display()
    screen = xlib.XDefaultScreen(display)
    window = xlib.XCreateSimpleWindow(display, xlib.XDefaultRootWindow(display), x, y, width, height, 0, 0,
                                      xlib.XWhitePixel(display, screen))
    # USPosition, so a window manager puts it where asked.
    hints = (ctypes.c_long * 18)(1, x, y, width, height)
    xlib.XSetWMNormalHints(display, window, hints)
    xlib.XMapWindow(display, window)
    xlib.XSync(display, 0)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while True:
        time.sleep(1)


def main():
    command, arguments = sys.argv[1], sys.argv[2:]
    if command == "presents":
        presents(float(arguments[0]), [int(window, 0) for window in arguments[1:]])
    elif command == "black":
        black(float(arguments[0]), [int(window, 0) for window in arguments[1:]])
    elif command == "latency":
        latency(int(arguments[0]), arguments[1])
    elif command == "compositor":
        compositor()
    elif command == "white":
        white(*[int(value) for value in arguments])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
