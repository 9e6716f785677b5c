#!/usr/bin/env bash
# Lays out the Windows build as one folder that runs on a Windows machine as it is:
#
#   scripts/windows-deploy.sh BUILD_DIR OUT_DIR      deploy, strip, then check the imports
#   scripts/windows-deploy.sh --check OUT_DIR        only check a deployed folder
#
#   OUT_DIR/Quorvel.exe                 the host
#   OUT_DIR/*.dll                       Qt's and the other libraries' DLLs, where the loader finds them
#   OUT_DIR/data/app.so                 the application library (a DLL)
#   OUT_DIR/data/voice_encoder.dll      the voice encoder, loaded by the first recording (FFmpeg's DLLs
#                                       beside the host, where the loader finds them for it too)
#   OUT_DIR/data/icudtl.dat             ICU's data, handed to ICU at start
#   OUT_DIR/data/brisken_assets/        the assets
#   OUT_DIR/data/plugins/<kind>/*.dll   Qt's plugins, where the application points Qt
#   OUT_DIR/data/translations/          Qt's own Russian texts (text fields' menus, file dialogs),
#                                       from Debian's translations of the same Qt version
#
# The DLLs are found by walking the imports (objdump -p) from the host, the application library and
# the plugins through the toolchain's folders. The check walks the deployed folder the same way and
# fails on any imported DLL that is neither deployed nor a Windows system DLL.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
triple=x86_64-w64-mingw32
objdump=$triple-objdump

# DLLs that every Windows 10 installation has; anything else must be deployed.
system_dlls=" advapi32 authz avrt bcrypt cfgmgr32 comctl32 comdlg32 crypt32 d2d1 d3d11 d3d12 d3d9
  d3dcompiler_47 dbghelp dcomp dnsapi dwmapi dwrite dxgi dxva2 evr gdi32 gdiplus hid imm32 iphlpapi
  kernel32 ksuser mf mfcore mfplat mfreadwrite mmdevapi mpr msdmo msimg32 msvcrt ncrypt netapi32
  normaliz ntdll ole32 oleaut32 opengl32 powrprof propsys rpcrt4 secur32 setupapi shcore shell32
  shlwapi ucrtbase user32 userenv usp10 uxtheme version winhttp wininet winmm winspool wldap32
  ws2_32 wsock32 wtsapi32"
system_dlls=" $(echo $system_dlls) "
is_system() {
  local n=${1,,}
  n=${n%.dll}
  n=${n%.drv}
  case $n in api-ms-win-* | ext-ms-win-*) return 0 ;; esac
  [[ $system_dlls == *" $n "* ]]
}
imports() { $objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r'; }

check() {
  local out=$1 f name bad=0 count=0
  declare -A deployed=()
  for f in "$out"/*.dll "$out"/data/*.dll; do
    [ -e "$f" ] && deployed[$(basename "${f,,}")]=1
  done
  while IFS= read -r -d '' f; do
    count=$((count + 1))
    while IFS= read -r name; do
      [ -n "$name" ] || continue
      if [ -z "${deployed[${name,,}]:-}" ] && ! is_system "$name"; then
        echo "windows-deploy: ${f#"$out"/} imports $name, which is neither deployed nor a system DLL" >&2
        bad=1
      fi
    done < <(imports "$f")
  done < <(find "$out" -type f \( -iname '*.exe' -o -iname '*.dll' -o -name 'app.so' \) -print0)
  [ "$count" -gt 0 ] || { echo "windows-deploy: no programs in $out" >&2; return 1; }
  [ $bad -eq 0 ] || return 1
  echo "windows-deploy: imports of $count files resolve in $out"
}

if [ "${1:-}" = "--check" ]; then
  check "${2:?usage: windows-deploy.sh --check OUT_DIR}"
  exit
fi
build=${1:?usage: windows-deploy.sh BUILD_DIR OUT_DIR}
out=${2:?usage: windows-deploy.sh BUILD_DIR OUT_DIR}

prefix=${QUORVEL_WIN_PREFIX:-$("$root/scripts/windows-toolchain.sh" --prefix || true)}
[ -d "$prefix/bin" ] || { echo "windows-deploy: no Windows libraries in '$prefix'" >&2; exit 1; }
runtime=$(dirname "$($triple-g++-posix -print-file-name=libstdc++-6.dll)")
dll_dirs=("$prefix/bin" "$runtime" "/usr/$triple/lib")

plugins=(platforms/qwindows styles/qwindowsvistastyle imageformats/qsvg imageformats/qjpeg
  imageformats/qico imageformats/qgif iconengines/qsvgicon tls/qschannelbackend tls/qcertonlybackend
  multimedia/windowsmediaplugin)

rm -rf "$out"
mkdir -p "$out/data/plugins"
cp "$build/Quorvel.exe" "$out/"
cp "$build/data/app.so" "$build/data/voice_encoder.dll" "$build/data/icudtl.dat" "$out/data/"
cp -r "$build/data/brisken_assets" "$out/data/"
# The .qm files do not depend on the platform, but they do on the Qt version they were made for.
qt_version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")/\1/p' "$prefix/lib/cmake/Qt6/Qt6ConfigVersionImpl.cmake" | head -1)
qm_version=$(dpkg-query -W -f '${Version}' qt6-translations-l10n 2>/dev/null | sed 's/[-+].*//')
qm=/usr/share/qt6/translations/qtbase_ru.qm
if [ ! -f "$qm" ] || [ "$qt_version" != "$qm_version" ]; then
  echo "windows-deploy: no Qt $qt_version translations (qt6-translations-l10n ${qm_version:-missing})" >&2
  exit 1
fi
mkdir -p "$out/data/translations"
cp "$qm" "$out/data/translations/"
queue=("$out/Quorvel.exe" "$out/data/app.so" "$out/data/voice_encoder.dll")
for p in "${plugins[@]}"; do
  src=$prefix/plugins/$p.dll
  if [ ! -f "$src" ]; then
    echo "windows-deploy: no plugin $src" >&2
    exit 1
  fi
  mkdir -p "$out/data/plugins/$(dirname "$p")"
  cp "$src" "$out/data/plugins/$p.dll"
  queue+=("$out/data/plugins/$p.dll")
done

# Breadth-first through the imports; names compare without case, as Windows compares them.
declare -A seen=()
while [ ${#queue[@]} -gt 0 ]; do
  f=${queue[0]}
  queue=("${queue[@]:1}")
  while IFS= read -r name; do
    key=${name,,}
    [ -n "$name" ] && [ -z "${seen[$key]:-}" ] || continue
    seen[$key]=1
    is_system "$name" && continue
    found=""
    for d in "${dll_dirs[@]}"; do
      found=$(find "$d" -maxdepth 1 -iname "$name" -print -quit)
      [ -n "$found" ] && break
    done
    if [ -z "$found" ]; then
      echo "windows-deploy: $(basename "$f") imports $name, found in none of ${dll_dirs[*]}" >&2
      exit 1
    fi
    cp "$found" "$out/$name"
    queue+=("$out/$name")
  done < <(imports "$f")
done

find "$out" -type f \( -iname '*.exe' -o -iname '*.dll' -o -name 'app.so' \) -exec $triple-strip --strip-unneeded {} +
echo "windows-deploy: $out ($(du -sh "$out" | cut -f1), $(find "$out" -iname '*.dll' | wc -l) DLLs)"
check "$out"
