#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Zindle needs.
# Idempotent and quiet: the package lists are refreshed only when something is missing.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config git
  nlohmann-json3-dev libboost-dev libstb-dev
  libfreetype-dev libharfbuzz-dev libfontconfig-dev fonts-wqy-microhei
  libx11-dev libxext-dev libxrandr-dev libxfixes-dev libxrender-dev libsystemd-dev
  # Windows cross build and its tests
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 wine
  # fuzzing (libFuzzer comes with clang's runtime libraries)
  clang libclang-rt-14-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcairo2-dev
  xvfb xcompmgr hsetroot xdotool x11-utils x11-xserver-utils imagemagick xclip trayer
  openbox picom xfwm4 xterm wmctrl dbus-daemon dbus-bin libglib2.0-bin haskell-status-notifier-item-utils
  curl ripgrep procps python3
)

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
# Node.js and npm install the Claude Code CLI that the end-to-end tests run (into the build,
# never globally). Debian's packages unless a node with its own npm is there already: other
# Node.js packages conflict with Debian's npm.
if ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
