#pragma once
// Pieces of the Windows host that tests exercise on their own.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace host {

// The longest argument passed on: Windows command lines hold at most this many units.
constexpr size_t kMaxArgumentUnits = 32767;

// UTF-8 form of a UTF-16 text, cut at kMaxArgumentUnits; empty for null or text that is
// not valid UTF-16 (an unpaired surrogate), so later arguments keep their positions.
std::string wideToUtf8(const wchar_t *text);

// The arguments after the program path of a command line, as UTF-8.
std::vector<std::string> argumentsUtf8(const wchar_t *commandLine);

// The title bar decision from the "AppsUseLightTheme" read: dark when the value is 0,
// light otherwise, no change when the read failed.
std::optional<bool> darkFromRegistry(LSTATUS status, DWORD value);

// The console decision. The calls are passed in so that tests can drive every branch.
struct ConsoleCalls {
    BOOL(WINAPI *attachConsole)(DWORD);
    BOOL(WINAPI *isDebuggerPresent)();
    BOOL(WINAPI *allocConsole)();
    void (*reopenStreams)(bool onlyInvalid);
};
// 0 no console, 1 attached to the parent's, 2 allocated for a debugger.
int prepareConsole(const ConsoleCalls &calls);

// Sets the dark or light title bar of a window from the system's app theme.
void applyTitleBarTheme(void *nativeWindow);
// The attribute call, replaceable in tests (wine's window manager answers anything).
using SetWindowAttribute = HRESULT(WINAPI *)(HWND, DWORD, LPCVOID, DWORD);
void applyTitleBarTheme(HWND window, SetWindowAttribute set);

// The full path of the running executable, and the folder of a path (no trailing separator).
std::wstring ownExecutable();
std::wstring directoryOf(const std::wstring &path);

} // namespace host
