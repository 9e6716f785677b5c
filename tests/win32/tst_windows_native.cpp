// Unit tests of the Win32 layer, run under wine by tests/win32/run.sh. Qt is not
// available for this target, so a small harness stands in for QtTest: every case
// prints "ok" or "FAIL" and the exit code is the number of failed cases.
//
// The same executable doubles as a planted "reg.exe": copied under that name beside
// itself, it answers every call with exit code 0, which would make a missing Run
// value look present if reg were ever looked up by name.

#ifndef UNICODE
#define UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include "platform/windows_native.h"

#include <windows.h>
#include <shellapi.h>
#include <wincred.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

int g_failures = 0;
bool g_caseFailed = false;

#define CHECK(expr) \
    do { \
        if (!(expr)) { \
            std::printf("    check failed: %s (line %d)\n", #expr, __LINE__); \
            g_caseFailed = true; \
        } \
    } while (0)

#define CHECK_EQ(a, b) \
    do { \
        const auto &va = (a); \
        const auto &vb = (b); \
        if (!(va == vb)) { \
            std::printf("    check failed: %s == %s (line %d)\n", #a, #b, __LINE__); \
            g_caseFailed = true; \
        } \
    } while (0)

const char *kTestTarget = "Quorvel:Test";
const wchar_t *kRunKeyPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring widen(const std::string &s)
{
    if (s.empty())
        return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring &w)
{
    if (w.empty())
        return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring exePath()
{
    wchar_t buf[4096];
    DWORD n = GetModuleFileNameW(nullptr, buf, 4096);
    return std::wstring(buf, n);
}

std::wstring dirOf(const std::wstring &path) { return path.substr(0, path.find_last_of(L"\\/")); }

// A raw credential write, for blobs that the layer under test never writes itself.
bool writeRawCredential(const std::string &target, const std::string &blob)
{
    std::wstring name = widen(target);
    CREDENTIALW c{};
    c.Type = CRED_TYPE_GENERIC;
    c.TargetName = name.data();
    c.CredentialBlobSize = DWORD(blob.size());
    c.CredentialBlob = blob.empty() ? nullptr : (LPBYTE)blob.data();
    c.Persist = CRED_PERSIST_LOCAL_MACHINE;
    return CredWriteW(&c, 0);
}

std::optional<std::wstring> runValue()
{
    wchar_t buf[2048];
    DWORD size = sizeof buf;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKeyPath, L"Quorvel", RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(buf);
}

void credentialRoundTrip()
{
    using S = WindowsNative::Status;
    WindowsNative::deleteCredential(kTestTarget);
    CHECK(WindowsNative::readCredential(kTestTarget).status == S::NotFound);

    CHECK(WindowsNative::writeCredential("first secret", kTestTarget));
    auto r = WindowsNative::readCredential(kTestTarget);
    CHECK(r.status == S::Found);
    CHECK_EQ(r.secret, std::string("first secret"));

    // Overwriting replaces the one credential instead of adding a second.
    CHECK(WindowsNative::writeCredential("второй секрет", kTestTarget));
    CHECK_EQ(WindowsNative::readCredential(kTestTarget).secret, std::string("второй секрет"));
    DWORD count = 0;
    PCREDENTIALW *list = nullptr;
    CHECK(CredEnumerateW(widen(kTestTarget).c_str(), 0, &count, &list));
    CHECK_EQ(count, DWORD(1));
    if (list)
        CredFree(list);

    CHECK(WindowsNative::deleteCredential(kTestTarget) == S::Found);
    CHECK(WindowsNative::readCredential(kTestTarget).status == S::NotFound);
    CHECK(WindowsNative::deleteCredential(kTestTarget) == S::NotFound);
}

void credentialRecordLayout()
{
    // The device credential: generic, local-machine persistence, our user name, and a
    // blob of the UTF-8 bytes with no terminator.
    const std::string secret = "ключ-0123456789abcdef0123456789abcdef";
    CHECK(WindowsNative::writeCredential(secret));
    PCREDENTIALW raw = nullptr;
    CHECK(CredReadW(L"Quorvel:DeviceId", CRED_TYPE_GENERIC, 0, &raw));
    if (raw) {
        CHECK_EQ(raw->Type, DWORD(CRED_TYPE_GENERIC));
        CHECK_EQ(raw->Persist, DWORD(CRED_PERSIST_LOCAL_MACHINE));
        CHECK(raw->UserName && std::wstring(raw->UserName) == L"Quorvel");
        CHECK_EQ(std::string((const char *)raw->CredentialBlob, raw->CredentialBlobSize), secret);
        CredFree(raw);
    }
    CHECK(WindowsNative::deleteCredential() == WindowsNative::Status::Found);
}

void credentialLargestBlob()
{
    // A token of the largest size a blob holds, in multi-byte UTF-8, survives whole.
    std::string token;
    while (token.size() + 3 <= WindowsNative::kMaxCredentialBlob)
        token += "\xE2\x82\xAC"; // €
    token.append(WindowsNative::kMaxCredentialBlob - token.size(), 'x');
    CHECK_EQ(token.size(), std::size_t(2560));
    CHECK(WindowsNative::writeCredential(token, kTestTarget));
    CHECK_EQ(WindowsNative::readCredential(kTestTarget).secret, token);

    // One byte more is refused and leaves the stored value alone.
    CHECK(!WindowsNative::writeCredential(token + "x", kTestTarget));
    CHECK_EQ(WindowsNative::readCredential(kTestTarget).secret, token);
    WindowsNative::deleteCredential(kTestTarget);
}

void credentialOddBlobs()
{
    // Malformed UTF-8 reads back with replacement characters; an empty blob as "".
    CHECK(writeRawCredential(kTestTarget,
                             "a\xFF"
                             "b"));
    auto r = WindowsNative::readCredential(kTestTarget);
    CHECK(r.status == WindowsNative::Status::Found);
    CHECK_EQ(r.secret,
             std::string("a\xEF\xBF\xBD"
                         "b"));

    CHECK(writeRawCredential(kTestTarget, ""));
    r = WindowsNative::readCredential(kTestTarget);
    CHECK(r.status == WindowsNative::Status::Found);
    CHECK_EQ(r.secret, std::string());
    WindowsNative::deleteCredential(kTestTarget);
}

void quotingRoundTrips()
{
    // What the C runtime parses back out of each quoted argument is the argument.
    const std::vector<std::wstring> args = {
            L"plain",
            L"",
            L"with blank",
            L"\"C:\\Program Files\\Quorvel\\Quorvel.exe\" --hidden",
            L"trailing\\",
            L"trailing blank\\",
            L"a\\\\\"b",
            L"tab\there",
            L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
            L"\\\\server\\share\\dir with blank\\",
    };
    for (const std::wstring &a : args) {
        std::wstring cmd = L"prog.exe " + WindowsNative::quoteArgument(a);
        int argc = 0;
        LPWSTR *argv = CommandLineToArgvW(cmd.c_str(), &argc);
        CHECK(argv && argc == 2);
        if (argv && argc == 2 && std::wstring(argv[1]) != a) {
            std::printf("    mismatch for [%s]: got [%s]\n", narrow(a).c_str(), narrow(argv[1]).c_str());
            g_caseFailed = true;
        }
        LocalFree(argv);
    }
}

LRESULT CALLBACK windowProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

void pump()
{
    MSG msg;
    for (int i = 0; i < 20; ++i) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(10);
    }
}

HWND makeWindow(const wchar_t *title)
{
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = windowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QuorvelWin32Test";
        RegisterClassW(&wc);
        registered = true;
    }
    HWND h = CreateWindowExW(0, L"QuorvelWin32Test", title, WS_OVERLAPPEDWINDOW, 10, 10, 200, 150, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    if (h) {
        ShowWindow(h, SW_SHOW);
        SetForegroundWindow(h);
        pump();
    }
    return h;
}

void windowCalls()
{
    // Before a window is handed over: not in the foreground, and the flash is a no-op.
    WindowsNative::setMainWindow(nullptr);
    CHECK(WindowsNative::window() == nullptr);
    CHECK(!WindowsNative::isForeground());
    WindowsNative::flashTaskbar();

    HWND main = makeWindow(L"main");
    CHECK(main != nullptr);
    if (!main)
        return;
    WindowsNative::setMainWindow(main);
    CHECK(WindowsNative::window() == main);
    CHECK(GetForegroundWindow() == main);
    CHECK(WindowsNative::isForeground());
    WindowsNative::flashTaskbar();

    // Another window in front: ours is no longer the foreground window.
    HWND other = makeWindow(L"other");
    CHECK(other != nullptr);
    if (other) {
        CHECK(GetForegroundWindow() == other);
        CHECK(!WindowsNative::isForeground());
        WindowsNative::flashTaskbar();
        DestroyWindow(other);
    }

    // A destroyed window is as good as none.
    DestroyWindow(main);
    pump();
    CHECK(WindowsNative::window() == nullptr);
    CHECK(!WindowsNative::isForeground());
    WindowsNative::flashTaskbar();
    WindowsNative::setMainWindow(nullptr);
}

void autostart()
{
    // The planted reg.exe beside this program answers 0 to everything; the layer runs
    // the system's own, so an absent value still reads as off.
    const std::wstring planted = dirOf(exePath()) + L"\\reg.exe";
    CHECK(GetFileAttributesW(planted.c_str()) != INVALID_FILE_ATTRIBUTES);
    SetCurrentDirectoryW(dirOf(exePath()).c_str());

    WindowsNative::setAutostart(false);
    CHECK(!runValue());
    CHECK(!WindowsNative::autostartEnabled());

    const std::string spaced = "C:\\Program Files\\Quorvel App\\Quorvel.exe";
    WindowsNative::setAutostart(true, spaced);
    CHECK(WindowsNative::autostartEnabled());
    CHECK(runValue() == widen("\"" + spaced + "\" --hidden"));

    // Without a path the running executable is registered.
    WindowsNative::setAutostart(true);
    CHECK(WindowsNative::autostartEnabled());
    CHECK(runValue() == L"\"" + exePath() + L"\" --hidden");

    WindowsNative::setAutostart(false);
    CHECK(!WindowsNative::autostartEnabled());
    CHECK(!runValue());
    // Removing an absent value changes nothing and reports nothing.
    WindowsNative::setAutostart(false);
    CHECK(!WindowsNative::autostartEnabled());
}

void userIdentity()
{
    // The user's SID in its text form, the same on every call.
    const std::string id = WindowsNative::userId();
    CHECK(id.rfind("S-1-", 0) == 0);
    CHECK(id.size() > 6);
    CHECK_EQ(WindowsNative::userId(), id);
}

bool runningAsPlantedReg()
{
    std::wstring path = exePath();
    std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
    for (wchar_t &c : name)
        c = wchar_t(towlower(c));
    return name == L"reg.exe";
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (runningAsPlantedReg())
        return 0;
    if (argc > 1 && std::wstring(argv[1]) == L"--probe") {
        std::printf("probe ok\n");
        return 0;
    }

    const std::vector<std::pair<const char *, std::function<void()>>> cases = {
            {"credential write, read, overwrite and delete", credentialRoundTrip},
            {"credential record of the device secret", credentialRecordLayout},
            {"credential of the largest blob", credentialLargestBlob},
            {"credential with malformed and empty blobs", credentialOddBlobs},
            {"command-line quoting round trips", quotingRoundTrips},
            {"foreground and flash on a real window", windowCalls},
            {"start with Windows through the system reg.exe", autostart},
            {"the running user's SID", userIdentity},
    };
    int passed = 0;
    for (const auto &[name, run] : cases) {
        g_caseFailed = false;
        run();
        std::printf("%s %s\n", g_caseFailed ? "FAIL" : "ok  ", name);
        if (g_caseFailed)
            ++g_failures;
        else
            ++passed;
    }
    std::printf("win32 tests: %d passed, %d failed\n", passed, g_failures);
    std::fflush(stdout);
    return g_failures;
}
