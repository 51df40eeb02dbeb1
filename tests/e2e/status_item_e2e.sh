#!/usr/bin/env bash
# The tray icon as a StatusNotifierItem, on a session bus and with a watcher started here:
# the item registers, its pixmaps are our icon, Activate and ContextMenu open the menu at
# the reported point (or the pointer when the host reports none), pausing sends NewIcon with
# a grey picture, and while no watcher runs the XEmbed icon docks in a tray instead.
. "$(dirname "$0")/lib.sh"

ICON=$(cd "$(dirname "$0")/../.." && pwd)/assets/app.ico

start_xvfb
dbus-daemon --session --nofork --address="unix:path=$E2E_TMP/bus" --print-address=1 >"$E2E_TMP/bus.address" \
  2>"$E2E_TMP/bus.log" &
E2E_PIDS+=($!)
for _ in $(seq 1 100); do
  [ -s "$E2E_TMP/bus.address" ] && break
  sleep 0.05
done
[ -s "$E2E_TMP/bus.address" ] || fail "dbus-daemon did not start: $(cat "$E2E_TMP/bus.log")"
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$E2E_TMP/bus.address")
export E2E_DBUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS

WATCHER=org.kde.StatusNotifierWatcher
start_watcher() {
  status-notifier-watcher >"$E2E_TMP/watcher.log" 2>&1 &
  E2E_PIDS+=($!)
  watcher_pid=$!
  for _ in $(seq 1 100); do
    gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.NameHasOwner \
      "$WATCHER" 2>/dev/null | grep -q true && return 0
    sleep 0.05
  done
  fail "status-notifier-watcher did not start: $(cat "$E2E_TMP/watcher.log")"
}
registered_items() {
  gdbus call --session -d "$WATCHER" -o /StatusNotifierWatcher -m org.freedesktop.DBus.Properties.Get "$WATCHER" \
    RegisteredStatusNotifierItems 2>/dev/null || true
}
# wait_registered yes|no
wait_registered() {
  for _ in $(seq 1 100); do
    if registered_items | grep -q "$item"; then [ "$1" = yes ] && return 0; else [ "$1" = no ] && return 0; fi
    sleep 0.05
  done
  fail "the item is not registered=$1: $(registered_items)"
}
item_call() { gdbus call --session -d "$item" -o /StatusNotifierItem -m "$@"; }
property() { item_call org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"; }
# pixmap_png SIDE FILE: the item's IconPixmap of that size as a PNG.
pixmap_png() {
  property IconPixmap | python3 -c '
import re, sys
side, out = int(sys.argv[1]), sys.argv[2]
for w, h, data in re.findall(r"\((\d+), (\d+), \[(?:byte )?([^\]]*)\]\)", sys.stdin.read()):
    if int(w) == side and int(h) == side:
        argb = bytes(int(b, 16) for b in data.split(", "))
        assert len(argb) == side * side * 4, len(argb)
        rgba = b"".join(argb[i + 1:i + 4] + argb[i:i + 1] for i in range(0, len(argb), 4))
        header = "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (side, side)
        open(out + ".pam", "wb").write(header.encode() + rgba)
        sys.exit(0)
sys.exit("no %d px pixmap" % side)' "$1" "$2"
  convert "$2.pam" "$2"
}
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
menu_window() { xdotool search --name '^Zindle · 托盘菜单$' 2>/dev/null | head -n 1 || true; }
wait_menu() {
  for _ in $(seq 1 60); do
    if [ "$1" = open ] && [ -n "$(menu_window)" ]; then return 0; fi
    if [ "$1" = closed ] && [ -z "$(menu_window)" ]; then return 0; fi
    sleep 0.05
  done
  fail "the menu is not $1"
}
xembed_icon() { xwininfo -root -tree | grep -F ' "Zindle（点击打开菜单）": (' | awk '{print $1; exit}'; }

start_watcher
# A tray that speaks XEmbed runs too: while the watcher is there the item alone shows.
trayer --edge bottom --align right --widthtype request --height 24 >"$E2E_TMP/trayer.log" 2>&1 &
E2E_PIDS+=($!)
for _ in $(seq 1 100); do
  xwininfo -root -tree 2>/dev/null | grep -q '"panel": ("panel" "trayer")' && break
  sleep 0.05
done
dbus-monitor --session "type='signal',interface='org.kde.StatusNotifierItem'" >"$E2E_TMP/signals.log" 2>&1 &
E2E_PIDS+=($!)

port=$(free_port)
mkdir -p "$E2E_TMP/config/zindle"
printf '{"startup_pet": false}' >"$E2E_TMP/config/zindle/settings.json"
start_zindle "$port"
item="org.kde.StatusNotifierItem-$E2E_LAST_PID-1"
wait_registered yes
[ -z "$(xembed_icon)" ] || fail "an XEmbed icon as well as the item"

# Its properties: our tooltip, and pixmaps that are our icon.
property ToolTip | grep -qF "Zindle（点击打开菜单）" || fail "tooltip: $(property ToolTip)"
expect_eq "$(property Status)" "(<'Active'>,)" "status"
pixmap_png 32 "$E2E_TMP/pixmap32.png"
convert "$ICON[6]" -filter box -resize 32x32 "$E2E_TMP/icon32.png"
difference=$( (compare -metric RMSE "$E2E_TMP/pixmap32.png" "$E2E_TMP/icon32.png" null: 2>&1 || true) | sed 's/.*(\(.*\))/\1/')
python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < 0.03 else 1)" "$difference" ||
  fail "the 32 px pixmap is not our icon (RMSE $difference)"

# Activate at a reported point opens the menu above a box round it; again closes it.
item_call org.kde.StatusNotifierItem.Activate 500 500 >/dev/null
wait_menu open
expect_eq "$(geometry "$(menu_window)")" "492 324 294 160" "the menu beside the reported point"
import -window root "$E2E_TMP/activated.png"
item_call org.kde.StatusNotifierItem.Activate 500 500 >/dev/null
wait_menu closed

# A host that reports no point: the menu goes to the pointer.
xdotool mousemove 700 600
item_call org.kde.StatusNotifierItem.ContextMenu 0 0 >/dev/null
wait_menu open
read -r menu_x menu_y _ _ <<<"$(geometry "$(menu_window)")"
expect_eq "$menu_x $menu_y" "692 424" "the menu beside the pointer"

# "停止Hooks监听": NewIcon, and the pixmaps turn grey.
xdotool mousemove $((menu_x + 117)) $((menu_y + 53)) sleep 0.1 click 1
wait_menu closed
for _ in $(seq 1 60); do
  grep -q 'member=NewIcon' "$E2E_TMP/signals.log" && break
  sleep 0.05
done
grep -q 'member=NewIcon' "$E2E_TMP/signals.log" || fail "no NewIcon signal after pausing"
pixmap_png 32 "$E2E_TMP/paused32.png"
expect_eq "$(convert "$E2E_TMP/paused32.png" -alpha off -colorspace HSL -format '%[fx:int(maxima.g*100)]' info:)" "0" \
  "saturation of the paused icon"

# No watcher: the XEmbed icon docks in trayer. A watcher again: the item alone once more.
kill "$watcher_pid"
for _ in $(seq 1 60); do
  [ -n "$(xembed_icon)" ] && break
  sleep 0.05
done
icon=$(xembed_icon)
[ -n "$icon" ] || fail "no XEmbed icon once the watcher is gone"
for _ in $(seq 1 60); do
  xwininfo -tree -id "$icon" | grep -q 'Parent window id: .*(the root window)' || break
  sleep 0.05
done
! xwininfo -tree -id "$icon" | grep -q 'Parent window id: .*(the root window)' || fail "the XEmbed icon did not dock"
start_watcher
wait_registered yes
for _ in $(seq 1 60); do
  [ -z "$(xembed_icon)" ] && break
  sleep 0.05
done
[ -z "$(xembed_icon)" ] || fail "the XEmbed icon stayed beside the item"
if [ -n "${ZINDLE_E2E_SHOTS:-}" ]; then cp "$E2E_TMP"/{activated,pixmap32,icon32,paused32}.png "$ZINDLE_E2E_SHOTS"/; fi
echo "status item e2e passed"
