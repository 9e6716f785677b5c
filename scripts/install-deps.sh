#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking need.
# Idempotent and non-interactive: does nothing when all packages are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-multimedia-dev qt6-svg-dev
  qt6-image-formats-plugins qtkeychain-qt6-dev libsecret-1-0 qcoro-qt6-dev
  libqrcodegencpp-dev rapidjson-dev libsqlite3-dev libicu-dev libgl-dev libxkbcommon-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  xvfb xauth dbus dbus-daemon dbus-session-bus-common libbenchmark-dev
  fonts-dejavu-core
  fonts-material-design-icons-iconfont zbar-tools fonts-noto-color-emoji
  trayer xdotool
  qt6-translations-l10n
  gnome-keyring
  clang-14 libclang-rt-14-dev
)
# The Win32 cross toolchain, wine and the resource reader, for the Windows host and the
# Win32 layer's tests (about 175 MB); installed with --win32, which the test command passes.
win32_packages=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64 icoutils)
if [ "${1:-}" = "--win32" ]; then packages+=("${win32_packages[@]}"); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
