#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking need.
# Idempotent and non-interactive: does nothing when all packages are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config python3
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-multimedia-dev qt6-svg-dev
  qt6-image-formats-plugins qtkeychain-qt6-dev libsecret-1-0 qcoro-qt6-dev
  libqrcodegencpp-dev rapidjson-dev libsqlite3-dev libicu-dev libgl-dev libxkbcommon-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  xvfb xauth dbus dbus-daemon dbus-session-bus-common libbenchmark-dev
  fonts-dejavu-core
  fonts-material-design-icons-iconfont zbar-tools fonts-noto-color-emoji
  unicode-data unicode-cldr-core
  trayer xdotool
  pulseaudio pulseaudio-utils
  qt6-translations-l10n
  gnome-keyring
  clang-14 libclang-rt-14-dev lld clang-format-14
  libavcodec-dev libavformat-dev libavutil-dev libswresample-dev
)
# The Win32 cross toolchain, wine and the resource reader, for the Windows host and the
# Win32 layer's tests (about 175 MB); installed with --win32, which the test command passes.
# imagemagick and x11-utils take the Windows smoke run's screenshots and find its window.
win32_packages=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64 icoutils imagemagick x11-utils)
# What scripts/windows-toolchain.sh needs beyond that to cross-build the application's libraries
# from source: the source package tools, Qt's host shader tools and sqlite's generator (tcl).
toolchain_packages=(dpkg-dev patch xz-utils tcl qt6-shader-baker qt6-shadertools-dev)
for arg in "$@"; do
  case $arg in
    --win32) packages+=("${win32_packages[@]}") ;;
    --windows-toolchain) packages+=("${win32_packages[@]}" "${toolchain_packages[@]}") ;;
    *) echo "install-deps: unknown option $arg" >&2; exit 2 ;;
  esac
done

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
