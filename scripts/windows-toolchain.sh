#!/usr/bin/env bash
# Builds, once per machine, every library the Windows (x86-64) build of the application links,
# cross-compiled with mingw-w64 from Debian's source packages and the tarballs kept beside the
# repository (../shared/third_party, checked against its SHA256SUMS).
#
# The result is a prefix in $HOME/.cache/quorvel-win64-<hash>, the hash taken over this script and
# its inputs; when that prefix is complete the script does nothing. Every library is one step; a
# step's build folder lives in $HOME/.cache/quorvel-win64-work under a key of the step's own
# commands and those of the steps it builds on, so an interrupted run resumes where it stopped and
# a change to one step rebuilds only that step and what depends on it.
#
#   scripts/windows-toolchain.sh            build what is missing (about 27 min on 8 cores)
#   scripts/windows-toolchain.sh STEP...    only these steps (and nothing else)
#   scripts/windows-toolchain.sh --prefix   print the prefix; exit 0 when it is complete
#
# JOBS sets the build parallelism (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
third=$root/../shared/third_party
script=$root/scripts/windows-toolchain.sh
JOBS=${JOBS:-$(nproc)}

hash=$(cat "$script" "$third/SHA256SUMS" "$third/qtbase-6.4.2-without-wintab.patch" 2>/dev/null |
  sha256sum | cut -c1-16)
prefix=$HOME/.cache/quorvel-win64-$hash
work=$HOME/.cache/quorvel-win64-work
stamps=$prefix/.steps

if [ "${1:-}" = "--prefix" ]; then
  echo "$prefix"
  [ -f "$prefix/.complete" ]
  exit
fi
if [ $# -eq 0 ] && [ -f "$prefix/.complete" ]; then
  echo "windows-toolchain: complete in $prefix"
  exit 0
fi

triple=x86_64-w64-mingw32
cc=$triple-gcc-posix
cxx=$triple-g++-posix
# Qt's host tools (moc, rcc, uic, qsb) come from Debian's Qt of the same version.
host_qt_cmake=/usr/lib/x86_64-linux-gnu/cmake
start=$(date +%s)

say() { echo "windows-toolchain: [$(($(date +%s) - start)) s] $*"; }
die() {
  echo "windows-toolchain: FAILED: $*" >&2
  exit 1
}

# The toolchain file the libraries are configured with; the prefix comes from the environment so
# that a build folder stays valid when the cache moves to a new hash.
toolchain=$work/mingw-w64.cmake
toolchain_text='set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 $ENV{QUORVEL_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
'
export QUORVEL_WIN_PREFIX=$prefix

# ---------------------------------------------------------------------------------------------
# Steps. Each builds in "$build" (its keyed folder) and installs into "$prefix".

# Host packages, and Debian's source archive for apt-get source.
step_host() {
  scripts/install-deps.sh --windows-toolchain
  local list=/etc/apt/sources.list.d/quorvel-deb-src.sources
  if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' |
      $sudo tee "$list" >/dev/null
    $sudo apt-get update -q
  fi
}

# One Debian source package, unpacked with its patches into $work/src/<package>.
fetch_deb() {
  local pkg=$1 dest=$work/src/$1
  [ -d "$dest" ] && return 0
  local tmp=$work/src/.$pkg.tmp
  rm -rf "$tmp" && mkdir -p "$tmp"
  (cd "$tmp" && apt-get source -q "$pkg" >download.log 2>&1) || die "apt-get source $pkg, see $tmp/download.log"
  local dir
  dir=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d | head -1)
  [ -n "$dir" ] || die "apt-get source $pkg left no folder"
  mv "$dir" "$dest"
  rm -rf "$tmp"
}

# Only the upstream tarball of a source package (for packages whose Debian part is not on the
# archive), checked against the hash the archive lists for it.
fetch_deb_orig() {
  local pkg=$1 dest=$work/src/$1
  [ -d "$dest" ] && return 0
  local tmp=$work/src/.$pkg.tmp line uri file hash
  rm -rf "$tmp" && mkdir -p "$tmp"
  line=$(apt-get source -q --print-uris "$pkg" | grep "\.orig\.tar\." | head -1)
  [ -n "$line" ] || die "no upstream tarball listed for $pkg"
  uri=$(echo "$line" | awk '{print $1}' | tr -d "'")
  file=$(echo "$line" | awk '{print $2}')
  hash=$(echo "$line" | awk '{print $4}')
  /usr/lib/apt/apt-helper download-file "$uri" "$tmp/$file" "$hash" >"$tmp/download.log" 2>&1 ||
    die "downloading $file, see $tmp/download.log"
  tar -xf "$tmp/$file" -C "$tmp"
  local dir
  dir=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d | head -1)
  mv "$dir" "$dest"
  rm -rf "$tmp"
}

# One tarball of ../shared/third_party, checked against SHA256SUMS, unpacked into $work/src/<name>.
fetch_third() {
  local name=$1 file=$2 dest=$work/src/$1
  [ -d "$dest" ] && return 0
  (cd "$third" && grep " $file\$" SHA256SUMS | sha256sum -c --quiet -) || die "checksum of $third/$file"
  local tmp=$work/src/.$name.tmp
  rm -rf "$tmp" && mkdir -p "$tmp"
  tar -xf "$third/$file" -C "$tmp"
  local dir
  dir=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d | head -1)
  mv "$dir" "$dest"
  rm -rf "$tmp"
}

step_sources() {
  (cd "$third" && sha256sum -c --quiet SHA256SUMS) || die "the files in $third do not match SHA256SUMS"
  local p
  for p in qt6-base qt6-shadertools qt6-multimedia sqlite3 icu rapidjson; do
    say "  source $p"
    fetch_deb "$p"
  done
  say "  source qr-code-generator"
  fetch_deb_orig qr-code-generator
  fetch_third qtsvg qtsvg-everywhere-src-6.4.2.tar.xz
  fetch_third qtwebsockets qtwebsockets-everywhere-src-6.4.2.tar.xz
  fetch_third qcoro qcoro-0.8.0.tar.xz
  if [ ! -f "$work/src/qt6-base/.wintab-patched" ]; then
    (cd "$work/src/qt6-base" && patch -p1 -N <"$third/qtbase-6.4.2-without-wintab.patch" >/dev/null) ||
      die "applying the wintab patch"
    touch "$work/src/qt6-base/.wintab-patched"
  fi
}

step_qtbase() {
  if [ ! -f "$build/.built" ]; then
    # Configured once per build folder; ninja resumes an interrupted build.
    if [ ! -f "$build/build.ninja" ]; then
      (cd "$build" && "$work/src/qt6-base/configure" -prefix "$prefix" -release -shared \
        -xplatform win32-g++ -qt-host-path /usr -nomake examples -nomake tests \
        -no-opengl -no-icu -no-dbus -schannel -no-openssl \
        -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-harfbuzz -qt-freetype -no-feature-sql \
        -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH_CMAKE_DIR="$host_qt_cmake" \
        >configure.log 2>&1) || die "configuring qtbase, see $build/configure.log"
    fi
    (cd "$build" && cmake --build . --parallel "$JOBS" >build.log 2>&1) || die "building qtbase, see $build/build.log"
    touch "$build/.built"
  fi
  cmake --install "$build" --prefix "$prefix" >"$build/install.log" 2>&1 || die "installing qtbase"
}

# A Qt module configured with the cross Qt's qt-cmake; extra arguments go to CMake.
qt_module() {
  local src=$1
  shift
  if [ ! -f "$build/.built" ]; then
    if [ ! -f "$build/build.ninja" ]; then
      (cd "$build" && "$prefix/bin/qt-cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF "$@" "$src" >configure.log 2>&1) ||
        die "configuring $(basename "$src"), see $build/configure.log"
    fi
    (cd "$build" && cmake --build . --parallel "$JOBS" >build.log 2>&1) ||
      die "building $(basename "$src"), see $build/build.log"
    touch "$build/.built"
  fi
  cmake --install "$build" --prefix "$prefix" >"$build/install.log" 2>&1 || die "installing $(basename "$src")"
}

step_qtsvg() { qt_module "$work/src/qtsvg"; }
step_qtwebsockets() { qt_module "$work/src/qtwebsockets"; }
step_qtshadertools() { qt_module "$work/src/qt6-shadertools"; }

step_qtmultimedia() {
  # Media Foundation's headers and libraries are named in mixed case in the sources and in
  # lower case by mingw-w64; a folder of links with the other spelling bridges the two.
  local inc=$build/mixed-case-include lib=/usr/$triple/lib h
  mkdir -p "$inc"
  for h in Mferror.h:mferror.h Wmcodecdsp.h:wmcodecdsp.h Mfidl.h:mfidl.h Mfreadwrite.h:mfreadwrite.h \
    Dbt.h:dbt.h InitGuid.h:initguid.h Functiondiscoverykeys_devpkey.h:functiondiscoverykeys_devpkey.h \
    Mfapi.h:mfapi.h Mfobjects.h:mfobjects.h Propvarutil.h:propvarutil.h Ks.h:ks.h Ksmedia.h:ksmedia.h \
    Audioclient.h:audioclient.h Mmdeviceapi.h:mmdeviceapi.h; do
    [ -e "/usr/$triple/include/${h#*:}" ] && ln -sfn "/usr/$triple/include/${h#*:}" "$inc/${h%%:*}"
  done
  ln -sfn "$prefix/include/QtCore/qurl.h" "$inc/QUrl.h"
  qt_module "$work/src/qt6-multimedia" \
    -DCMAKE_CXX_FLAGS="-isystem $inc" \
    -DWMF_MF_LIBRARY="$lib/libmf.a" -DWMF_MFPLAT_LIBRARY="$lib/libmfplat.a" \
    -DWMF_MFCORE_LIBRARY="$lib/libmfcore.a" -DWMF_MFUUID_LIBRARY="$lib/libmfuuid.a" \
    -DWMF_PROPSYS_LIBRARY="$lib/libpropsys.a" -DFEATURE_ffmpeg=OFF
}

step_sqlite3() {
  local out=$build/win
  if [ ! -f "$build/.built" ]; then
    # The single-file source is generated from the full tree with host tools.
    if [ ! -f "$build/host/sqlite3.c" ]; then
      mkdir -p "$build/host"
      (cd "$build/host" && "$work/src/sqlite3/configure" --disable-tcl >configure.log 2>&1 &&
        make sqlite3.c sqlite3.h >make.log 2>&1) || die "generating sqlite3.c, see $build/host"
    fi
    mkdir -p "$out"
    (cd "$out" && $cc -O2 -shared -DSQLITE_API='__declspec(dllexport)' -DSQLITE_THREADSAFE=1 \
      -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_JSON1 "$build/host/sqlite3.c" -o sqlite3.dll \
      -Wl,--out-implib,libsqlite3.dll.a -static-libgcc) || die "compiling sqlite3"
    cp "$build/host/sqlite3.h" "$build/host/sqlite3ext.h" "$out/" 2>/dev/null || cp "$build/host/sqlite3.h" "$out/"
    touch "$build/.built"
  fi
  mkdir -p "$prefix/bin" "$prefix/lib" "$prefix/include"
  cp "$out/sqlite3.dll" "$prefix/bin/"
  cp "$out/libsqlite3.dll.a" "$prefix/lib/"
  cp "$out"/sqlite3*.h "$prefix/include/"
}

step_icu() {
  local src=$work/src/icu/source stage=$build/stage
  if [ ! -f "$build/.built" ]; then
    # A native build first: the cross build runs its tools to package the data.
    if [ ! -f "$build/host/.built" ]; then
      mkdir -p "$build/host"
      (cd "$build/host" && "$src/configure" --disable-tests --disable-samples --disable-extras \
        --disable-layoutex --disable-icuio >configure.log 2>&1 && make -j"$JOBS" >make.log 2>&1) ||
        die "building ICU for the host, see $build/host"
      touch "$build/host/.built"
    fi
    # The data as one archive file, which the application maps and hands to ICU at start;
    # the libraries then link a stub in its place.
    mkdir -p "$build/win"
    if [ ! -f "$build/win/Makefile" ]; then
      (cd "$build/win" && CC=$cc CXX=$cxx AR=$triple-ar RANLIB=$triple-ranlib "$src/configure" \
        --host=$triple --prefix="$stage" --with-cross-build="$build/host" --enable-shared \
        --disable-static --disable-tools --disable-tests --disable-samples --disable-extras \
        --disable-layoutex --disable-icuio --with-data-packaging=archive >configure.log 2>&1) ||
        die "configuring ICU for Windows, see $build/win/configure.log"
    fi
    # ICU's data makefile writes its file list into a folder it creates only when it unpacks
    # the data, which an archive of the target's own byte order skips.
    mkdir -p "$build/win/data/out/tmp" "$stage/bin"
    (cd "$build/win" && make -j"$JOBS" >make.log 2>&1 && make install >install.log 2>&1) ||
      die "cross-building ICU, see $build/win"
    touch "$build/.built"
  fi
  mkdir -p "$prefix"
  cp -a "$stage/." "$prefix/"
}

step_qcoro() {
  local src=$work/src/qcoro
  if [ ! -f "$build/.built" ]; then
    if [ ! -f "$build/build.ninja" ]; then
      (cd "$build" && "$prefix/bin/qt-cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUSE_QT_VERSION=6 \
        -DBUILD_TESTING=OFF -DQCORO_BUILD_EXAMPLES=OFF -DQCORO_WITH_QTDBUS=OFF \
        -DQCORO_WITH_QTQUICK=OFF -DQCORO_WITH_QML=OFF "$src" >configure.log 2>&1) ||
        die "configuring QCoro, see $build/configure.log"
    fi
    (cd "$build" && cmake --build . --parallel "$JOBS" >build.log 2>&1) || die "building QCoro, see $build/build.log"
    touch "$build/.built"
  fi
  cmake --install "$build" --prefix "$prefix" >"$build/install.log" 2>&1 || die "installing QCoro"
}

step_qrcodegen() {
  local src=$work/src/qr-code-generator
  if [ ! -f "$build/.built" ]; then
    (cd "$build" && $cxx -std=c++11 -O2 -c "$src/cpp/qrcodegen.cpp" -o qrcodegen.o &&
      $triple-ar rcs libqrcodegencpp.a qrcodegen.o) || die "building qrcodegen"
    touch "$build/.built"
  fi
  mkdir -p "$prefix/include/qrcodegen" "$prefix/lib/pkgconfig"
  cp "$src/cpp/qrcodegen.hpp" "$prefix/include/qrcodegen/"
  cp "$build/libqrcodegencpp.a" "$prefix/lib/"
  # Debian's layout, so that the application's pkg-config lookup is the same on both platforms.
  printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include/qrcodegen\n\nName: qrcodegencpp\nDescription: QR Code generator library - C++ version\nVersion: 1.8.0\nLibs: -L${libdir} -lqrcodegencpp\nCflags: -I${includedir}\n' \
    "$prefix" >"$prefix/lib/pkgconfig/qrcodegencpp.pc"
}

step_rapidjson() {
  # Header-only; configured for each prefix because its package file names the include folder.
  # Its install folders are cache entries made from the first prefix, so the cache goes first.
  rm -f "$build/CMakeCache.txt"
  (cd "$build" && cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DRAPIDJSON_BUILD_DOC=OFF -DRAPIDJSON_BUILD_EXAMPLES=OFF -DRAPIDJSON_BUILD_TESTS=OFF \
    "$work/src/rapidjson" >configure.log 2>&1) || die "configuring RapidJSON, see $build/configure.log"
  cmake --install "$build" >"$build/install.log" 2>&1 || die "installing RapidJSON"
}

# FFmpeg with only what the voice recorder uses (the AAC encoder, the m4a muxer, the resampler)
# and what its tests read the file back with (the mov demuxer and the AAC decoder).
step_ffmpeg() {
  fetch_deb ffmpeg
  local stage=$build/stage
  if [ ! -f "$build/.built" ]; then
    if [ ! -f "$build/ffbuild/config.mak" ]; then
      (cd "$build" && "$work/src/ffmpeg/configure" --prefix="$stage" --enable-cross-compile \
        --arch=x86_64 --target-os=mingw32 --cross-prefix=$triple- --cc=$cc --cxx=$cxx \
        --pkg-config=false --enable-shared --disable-static --disable-autodetect --disable-x86asm \
        --disable-programs --disable-doc --disable-debug --disable-network --disable-everything \
        --disable-avdevice --disable-avfilter --disable-swscale --disable-postproc \
        --enable-swresample --enable-encoder=aac --enable-muxer=ipod --enable-protocol=file \
        --enable-decoder=aac --enable-demuxer=mov --enable-parser=aac \
        --extra-ldflags=-static-libgcc >configure.log 2>&1) ||
        die "configuring FFmpeg, see $build/configure.log"
    fi
    (cd "$build" && make -j"$JOBS" >build.log 2>&1 && make install >install.log 2>&1) ||
      die "building FFmpeg, see $build/build.log"
    touch "$build/.built"
  fi
  # The package files name the stage folder; the installed ones name the prefix.
  mkdir -p "$prefix/lib/pkgconfig"
  cp -a "$stage/bin" "$stage/include" "$prefix/"
  cp -a "$stage"/lib/*.dll.a "$prefix/lib/"
  local pc
  for pc in "$stage"/lib/pkgconfig/*.pc; do
    sed "s|$stage|$prefix|g" "$pc" >"$prefix/lib/pkgconfig/$(basename "$pc")"
  done
}

# ---------------------------------------------------------------------------------------------
# Order, and what each step builds on (its key includes theirs).
all_steps=(host sources qtbase qtsvg qtwebsockets qtshadertools qtmultimedia sqlite3 icu qcoro qrcodegen rapidjson ffmpeg)
declare -A deps=(
  [host]="" [sources]="host" [qtbase]="sources" [qtsvg]="qtbase" [qtwebsockets]="qtbase"
  [qtshadertools]="qtbase" [qtmultimedia]="qtbase qtshadertools" [sqlite3]="sources"
  [icu]="sources" [qcoro]="qtbase qtwebsockets" [qrcodegen]="sources" [rapidjson]="sources"
  [ffmpeg]="sources"
)
declare -A keys=()
key_of() {
  local s=$1 d text
  [ -n "${keys[$s]:-}" ] && { echo "${keys[$s]}"; return; }
  text="$(declare -f "step_$s") $toolchain_text $($cxx --version | head -1)"
  case $s in
    sources) text+=" $(cat "$third/SHA256SUMS" "$third/qtbase-6.4.2-without-wintab.patch") $(declare -f fetch_deb fetch_deb_orig fetch_third)" ;;
    qt*) text+=" $(declare -f qt_module)" ;;
    ffmpeg) text+=" $(declare -f fetch_deb)" ;;
  esac
  for d in ${deps[$s]}; do text+=" $(key_of "$d")"; done
  keys[$s]=$(echo "$text" | sha256sum | cut -c1-12)
  echo "${keys[$s]}"
}

run_step() {
  local s=$1 key
  key=$(key_of "$s")
  keys[$s]=$key
  if [ -f "$stamps/$s" ]; then
    say "$s: done"
    return
  fi
  build=$work/build/$s-$key
  mkdir -p "$build" "$stamps"
  say "$s: building in $build"
  local t=$(date +%s)
  # One run at a time per step, so that two invocations cannot build into one folder.
  exec {lock}>"$work/build/.$s.lock"
  flock "$lock"
  "step_$s"
  exec {lock}>&-
  touch "$stamps/$s"
  say "$s: done in $(($(date +%s) - t)) s"
}

mkdir -p "$work/src" "$work/build" "$prefix"
if [ ! -f "$toolchain" ] || [ "$(cat "$toolchain")" != "$toolchain_text" ]; then
  printf '%s' "$toolchain_text" >"$toolchain"
fi
for s in "${all_steps[@]}"; do key_of "$s" >/dev/null; done

say "prefix $prefix"
if [ $# -gt 0 ]; then
  for s in "$@"; do
    declare -F "step_$s" >/dev/null || die "no step $s (steps: ${all_steps[*]})"
    run_step "$s"
  done
  exit 0
fi
for s in "${all_steps[@]}"; do run_step "$s"; done
touch "$prefix/.complete"
say "complete in $prefix ($(du -sh "$prefix" | cut -f1))"
