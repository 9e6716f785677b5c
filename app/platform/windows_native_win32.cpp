// Win32 implementation of WindowsNative. Plain Win32 and the standard library only:
// it is cross-compiled with mingw-w64 and its tests run under wine (tests/win32).

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

#include "platform/windows_native.h"

#include <windows.h>
#include <sddl.h>
#include <wincred.h>

#include <memory>
#include <optional>
#include <vector>

#ifdef _MSC_VER
#pragma comment(lib, "advapi32.lib")
#pragma comment(lib, "user32.lib")
#endif

#ifdef _WIN64
// The records are handed to the system as they are; their 64-bit layout is fixed.
static_assert(sizeof(CREDENTIALW) == 80, "CREDENTIALW layout");
static_assert(sizeof(FLASHWINFO) == 32, "FLASHWINFO layout");
#endif
// kMaxCredentialBlob is the system's 5 * 512; some SDK headers still carry an older 512.

namespace {

// Flash the taskbar button (FLASHW_TRAY) until the window comes to the foreground
// (FLASHW_TIMERNOFG), three times at the system's blink rate.
constexpr DWORD kFlashFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
static_assert(kFlashFlags == 14);
constexpr UINT kFlashCount = 3;

// A reg.exe that hangs must not hold a worker thread for ever.
constexpr DWORD kToolTimeoutMs = 30000;

std::wstring widen(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(std::size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Secrets pass through temporary buffers; wipe them before the memory is reused.
template<typename C>
void wipe(std::basic_string<C> &s)
{
    if (!s.empty())
        SecureZeroMemory(s.data(), s.size() * sizeof(C));
    s.clear();
}

struct CredFreer {
    void operator()(PCREDENTIALW c) const { CredFree(c); }
};

struct HandleCloser {
    void operator()(HANDLE h) const
    {
        if (h && h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

HWND g_mainWindow = nullptr;

std::wstring modulePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        if (path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
}

// The absolute path of a program in the system directory. Running it by this path
// keeps a planted copy in the application's directory or the current directory
// (both searched first by name lookup) from being run instead.
std::wstring systemProgram(const wchar_t *name)
{
    UINT n = GetSystemDirectoryW(nullptr, 0);
    if (n == 0)
        return {};
    std::wstring dir(n, L'\0');
    n = GetSystemDirectoryW(dir.data(), n);
    if (n == 0 || n >= dir.size())
        return {};
    dir.resize(n);
    if (!dir.empty() && dir.back() != L'\\')
        dir += L'\\';
    return dir + name;
}

// Runs a program with the given arguments and waits for it; its exit code, or none
// when it could not be started or did not finish in time.
std::optional<DWORD> runProgram(const std::wstring &program, const std::vector<std::wstring> &args)
{
    if (program.empty())
        return std::nullopt;
    std::wstring cmd = WindowsNative::quoteArgument(program);
    for (const std::wstring &a : args) {
        cmd += L' ';
        cmd += WindowsNative::quoteArgument(a);
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                        &pi))
        return std::nullopt;
    Handle process(pi.hProcess);
    Handle thread(pi.hThread);
    if (WaitForSingleObject(pi.hProcess, kToolTimeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 1);
        return std::nullopt;
    }
    DWORD code = 1;
    if (!GetExitCodeProcess(pi.hProcess, &code))
        return std::nullopt;
    return code;
}

std::optional<DWORD> runReg(const std::vector<std::wstring> &args)
{
    return runProgram(systemProgram(L"reg.exe"), args);
}

} // namespace

WindowsNative::CredentialRead WindowsNative::readCredential(std::string_view target)
{
    const std::wstring name = widen(target);
    PCREDENTIALW raw = nullptr;
    if (!CredReadW(name.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
        const DWORD error = GetLastError();
        if (error == ERROR_NOT_FOUND)
            return {Status::NotFound, {}, 0};
        return {Status::Failed, {}, error};
    }
    std::unique_ptr<CREDENTIALW, CredFreer> cred(raw);
    CredentialRead result{Status::Found, {}, 0};
    if (cred->CredentialBlobSize == 0 || !cred->CredentialBlob)
        return result;
    // Decoding through UTF-16 replaces malformed sequences with U+FFFD instead of failing.
    std::wstring wide
            = widen(std::string_view(reinterpret_cast<const char *>(cred->CredentialBlob), cred->CredentialBlobSize));
    result.secret = narrow(wide);
    wipe(wide);
    return result;
}

bool WindowsNative::writeCredential(std::string_view secret, std::string_view target)
{
    if (secret.size() > kMaxCredentialBlob)
        return false;
    std::wstring name = widen(target);
    std::wstring user = widen(kCredentialUser);
    std::string blob(secret);

    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = name.data();
    cred.CredentialBlobSize = DWORD(blob.size());
    cred.CredentialBlob = blob.empty() ? nullptr : reinterpret_cast<LPBYTE>(blob.data());
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    cred.UserName = user.data();
    const bool ok = CredWriteW(&cred, 0) != FALSE;
    wipe(blob);
    return ok;
}

WindowsNative::Status WindowsNative::deleteCredential(std::string_view target)
{
    const std::wstring name = widen(target);
    if (CredDeleteW(name.c_str(), CRED_TYPE_GENERIC, 0))
        return Status::Found;
    return GetLastError() == ERROR_NOT_FOUND ? Status::NotFound : Status::Failed;
}

void WindowsNative::setMainWindow(void *handle) { g_mainWindow = static_cast<HWND>(handle); }

void *WindowsNative::window() { return g_mainWindow && IsWindow(g_mainWindow) ? g_mainWindow : nullptr; }

bool WindowsNative::isForeground()
{
    HWND w = static_cast<HWND>(window());
    return w && GetForegroundWindow() == w;
}

void WindowsNative::flashTaskbar()
{
    HWND w = static_cast<HWND>(window());
    if (!w)
        return;
    FLASHWINFO info{};
    info.cbSize = sizeof info;
    info.hwnd = w;
    info.dwFlags = kFlashFlags;
    info.uCount = kFlashCount;
    info.dwTimeout = 0;
    FlashWindowEx(&info);
}

bool WindowsNative::autostartEnabled()
{
    const std::optional<DWORD> code = runReg({L"query", widen(kRunKey), L"/v", widen(kRunValue)});
    return code && *code == 0;
}

void WindowsNative::setAutostart(bool on, const std::string &exePath)
{
    if (on) {
        const std::wstring path = exePath.empty() ? modulePath() : widen(exePath);
        if (path.empty())
            return;
        runReg({L"add", widen(kRunKey), L"/v", widen(kRunValue), L"/t", L"REG_SZ", L"/d",
                widen(autostartData(narrow(path))), L"/f"});
    } else {
        runReg({L"delete", widen(kRunKey), L"/v", widen(kRunValue), L"/f"});
    }
}

std::string WindowsNative::userId()
{
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
        return {};
    Handle token(raw);
    DWORD size = 0;
    GetTokenInformation(raw, TokenUser, nullptr, 0, &size);
    if (size == 0)
        return {};
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(raw, TokenUser, buffer.data(), size, &size))
        return {};
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &text))
        return {};
    std::string id = narrow(text);
    LocalFree(text);
    return id;
}

void WindowsNative::setAutostartDir(const std::string &) {}

std::string WindowsNative::messageFontFamily()
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0))
        return {};
    return narrow(metrics.lfMessageFont.lfFaceName);
}
