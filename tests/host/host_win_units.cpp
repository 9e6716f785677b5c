// Unit checks of the Windows host's own functions, run under wine by tst_host.
// Prints one line per failed check and ends with "N passed, N failed".
#include "host_win32.h"

#include <cstdio>
#include <string>

namespace {
int passed = 0, failed = 0;

// A failed check is printed and counted but does not stop the run, so code that depends on an
// earlier check has to test the condition again itself.
void check(bool ok, const char *what)
{
    if (ok) {
        ++passed;
    } else {
        ++failed;
        printf("FAIL %s\n", what);
    }
}

// The fakes are passed as plain function pointers and can carry no state, so their answers and
// call counts live in these globals.
int attachCalls, allocCalls, reopenCalls;
// Not reset by consoleCase, so it holds the last fakeReopen argument and means something only when
// reopenCalls is above 0.
bool reopenOnlyInvalid;
BOOL attachResult, debuggerResult, allocResult;
BOOL WINAPI fakeAttach(DWORD)
{
    ++attachCalls;
    return attachResult;
}
BOOL WINAPI fakeDebugger() { return debuggerResult; }
BOOL WINAPI fakeAlloc()
{
    ++allocCalls;
    return allocResult;
}
void fakeReopen(bool onlyInvalid)
{
    ++reopenCalls;
    reopenOnlyInvalid = onlyInvalid;
}

// Clears the counters, sets the three answers and runs the decision once: 1 stands for attached, 2
// for allocated, 0 for no console. In the checks below it stands first in each condition, because
// && runs left to right and the counters must be read after the call.
int consoleCase(BOOL attach, BOOL debugger, BOOL alloc)
{
    attachCalls = allocCalls = reopenCalls = 0;
    attachResult = attach;
    debuggerResult = debugger;
    allocResult = alloc;
    return host::prepareConsole({&fakeAttach, &fakeDebugger, &fakeAlloc, &fakeReopen});
}

DWORD seenAttribute, seenSize;
BOOL seenValue;
int setCalls;
// Copies the value during the call, since the pointer need not stay valid after it returns.
HRESULT WINAPI fakeSet(HWND, DWORD attribute, LPCVOID value, DWORD size)
{
    ++setCalls;
    seenAttribute = attribute;
    seenSize = size;
    seenValue = *static_cast<const BOOL *>(value);
    return S_OK;
}

// Writes the real per-user registry value that applyTitleBarTheme reads; null deletes it, giving
// the case of a missing value. The key is created if absent, so a fresh wine prefix works too.
void setLightTheme(const DWORD *value)
{
    HKEY key;
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0, nullptr,
                    0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (value)
        RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE *>(value), sizeof *value);
    else
        RegDeleteValueW(key, L"AppsUseLightTheme");
    RegCloseKey(key);
}
} // namespace

int wmain()
{
    // Conversion: a lone surrogate gives "", over-long text is cut, Cyrillic survives.
    const wchar_t lone[] = {L'a', wchar_t(0xD800), L'b', 0};
    check(host::wideToUtf8(lone).empty(), "lone surrogate gives empty text");
    check(host::wideToUtf8(nullptr).empty(), "null gives empty text");
    // U+041F becomes the two bytes D0 9F, so three letters give six bytes.
    check(host::wideToUtf8(L"\x041F\x0440\x0438") == "\xD0\x9F\xD1\x80\xD0\xB8", "Cyrillic converts");
    // Each x is one UTF-16 unit and one UTF-8 byte, so the byte count below equals the number of
    // units kept.
    std::wstring longText(40000, L'x');
    check(host::wideToUtf8(longText.c_str()).size() == host::kMaxArgumentUnits, "long text cut at 32767 units");

    // The command line split: quoting, empty arguments, the program path dropped.
    auto args = host::argumentsUtf8(L"\"C:\\Program Files\\Quorvel.exe\" --hidden \"\" \"a b\" c\\\"d");
    check(args.size() == 4, "four arguments after the program path");
    // Guards the indexing below, as check returns even when the count is wrong.
    if (args.size() == 4) {
        check(args[0] == "--hidden", "first argument");
        check(args[1].empty(), "empty argument kept in place");
        check(args[2] == "a b", "quoted argument");
        check(args[3] == "c\"d", "escaped quote");
    }
    check(host::argumentsUtf8(L"Quorvel.exe").empty(), "no arguments");

    // The title bar decision.
    check(host::darkFromRegistry(ERROR_SUCCESS, 0) == std::optional<bool>(true), "0 means dark");
    check(host::darkFromRegistry(ERROR_SUCCESS, 1) == std::optional<bool>(false), "1 means light");
    // The data 0 would mean dark, so an empty result shows that the status is looked at first.
    check(!host::darkFromRegistry(ERROR_FILE_NOT_FOUND, 0).has_value(), "failed read changes nothing");
    // No window is needed, because fakeSet ignores the handle.
    HWND fake = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x1234));
    DWORD zero = 0, one = 1;
    setLightTheme(&zero);
    setCalls = 0;
    host::applyTitleBarTheme(fake, &fakeSet);
    // The sense is inverted: light theme 0 must arrive as dark TRUE, in a 4-byte BOOL.
    check(setCalls == 1 && seenAttribute == 20 && seenSize == 4 && seenValue == TRUE, "registry 0 sets dark title bar");
    setLightTheme(&one);
    setCalls = 0;
    host::applyTitleBarTheme(fake, &fakeSet);
    check(setCalls == 1 && seenValue == FALSE, "registry 1 sets light title bar");
    // Also leaves the value deleted when the run ends.
    setLightTheme(nullptr);
    setCalls = 0;
    host::applyTitleBarTheme(fake, &fakeSet);
    check(setCalls == 0, "missing value sets nothing");

    // The console decision.
    check(consoleCase(TRUE, FALSE, FALSE) == 1 && allocCalls == 0 && reopenCalls == 1 && reopenOnlyInvalid,
          "attached: nothing allocated, redirections kept");
    check(consoleCase(FALSE, TRUE, TRUE) == 2 && allocCalls == 1 && reopenCalls == 1 && !reopenOnlyInvalid,
          "debugger: console allocated and streams reopened");
    // Allocation would succeed here, so a count of 0 shows that it is not tried without a
    // debugger.
    check(consoleCase(FALSE, FALSE, TRUE) == 0 && allocCalls == 0 && reopenCalls == 0, "neither: no console");
    check(consoleCase(FALSE, TRUE, FALSE) == 0 && reopenCalls == 0, "allocation failed: no console");

    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
