# Cross-building for Windows x86-64 with mingw-w64 against the libraries that
# scripts/windows-toolchain.sh builds:
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/windows-mingw.cmake
# The library prefix is QUORVEL_WIN_PREFIX (a CMake or environment variable), else the one the
# toolchain script names. Tests run under wine through scripts/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(QUORVEL_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORVEL_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVEL_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVEL_MINGW}-windres)

if(NOT QUORVEL_WIN_PREFIX)
  if(DEFINED ENV{QUORVEL_WIN_PREFIX})
    set(QUORVEL_WIN_PREFIX $ENV{QUORVEL_WIN_PREFIX})
  else()
    execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-toolchain.sh --prefix
                    OUTPUT_VARIABLE QUORVEL_WIN_PREFIX OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
endif()
if(NOT EXISTS ${QUORVEL_WIN_PREFIX}/lib/cmake/Qt6)
  message(FATAL_ERROR "No Windows libraries in '${QUORVEL_WIN_PREFIX}': run scripts/windows-toolchain.sh")
endif()
# Seen again by try_compile's inner projects, which run this file anew.
set(ENV{QUORVEL_WIN_PREFIX} ${QUORVEL_WIN_PREFIX})

set(CMAKE_FIND_ROOT_PATH /usr/${QUORVEL_MINGW} ${QUORVEL_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${QUORVEL_WIN_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# moc, rcc and uic come from the host's Qt of the same version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# Where a cross-built program finds its DLLs: the libraries, the compiler's run-time
# (libstdc++, libgcc_s) and the threads library.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE _runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_runtime_dir ${_runtime} DIRECTORY)
set(QUORVEL_WIN_DLL_DIRS ${QUORVEL_WIN_PREFIX}/bin ${_runtime_dir} /usr/${QUORVEL_MINGW}/lib)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ${QUORVEL_WIN_DLL_DIRS} --)
