#pragma once
// The paths of this build tree that a test or benchmark needs, defined in the one small
// source that quorvel_build_paths() generates for it (cmake/build_paths.cmake); a program
// uses only those its target was given.

namespace buildpaths {
extern const char hostNative[];        // the built program
extern const char stubNative[];        // the host tests' stub library
extern const char stubNativeNoEntry[]; // the same without its entry point
extern const char journeyDir[];        // where the journeys leave their pictures
extern const char tourDir[];           // where the screen tour leaves its pictures
extern const char testData[];          // the test's data folder
extern const char sourceDir[];         // the source tree (the benchmarks' sounds)
// The Windows host, its stubs, its unit tests and wine; empty when not built.
extern const char hostWin[];
extern const char stubWin[];
extern const char stubWinNoEntry[];
extern const char unitsWin[];
extern const char wine[];
} // namespace buildpaths
