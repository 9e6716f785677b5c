// The Windows host: prepares the console, COM and the UTF-8 arguments, loads the
// application library from "data" beside the executable and runs it. Qt, inside the
// library, owns the main window and the message loop.
#include "host_win32.h"

#include "host_api.h"

#include <dwmapi.h>
#include <shellapi.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace host {

namespace {
// Absent from older SDK headers.
constexpr DWORD kUseImmersiveDarkMode = 20;

const wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

bool validHandle(DWORD which)
{
    HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

// Points the C streams at the console. An output that is already redirected (to a file
// or a pipe) stays where it is when onlyInvalid is set.
void reopenStreamsOnConsole(bool onlyInvalid)
{
    const bool outOk = onlyInvalid && validHandle(STD_OUTPUT_HANDLE);
    const bool errOk = onlyInvalid && validHandle(STD_ERROR_HANDLE);
    if (!outOk) {
        if (!freopen("CONOUT$", "w", stdout))
            _dup2(_fileno(stdout), 1);
        SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
    }
    if (!errOk) {
        if (!freopen("CONOUT$", "w", stderr))
            _dup2(_fileno(stdout), 2);
        SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr))));
    }
    std::ios::sync_with_stdio(true);
    std::cout.clear();
    std::cerr.clear();
    std::wcout.clear();
    std::wcerr.clear();
}
} // namespace

std::string wideToUtf8(const wchar_t *text)
{
    if (!text)
        return {};
    size_t units = 0;
    while (units < kMaxArgumentUnits && text[units] != L'\0')
        ++units;
    if (units == 0)
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, int(units), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(size_t(n), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, int(units), out.data(), n, nullptr, nullptr) == 0)
        return {};
    return out;
}

std::vector<std::string> argumentsUtf8(const wchar_t *commandLine)
{
    std::vector<std::string> args;
    int count = 0;
    LPWSTR *list = CommandLineToArgvW(commandLine, &count);
    if (!list)
        return args;
    for (int i = 1; i < count; ++i)
        args.push_back(wideToUtf8(list[i]));
    LocalFree(list);
    return args;
}

std::optional<bool> darkFromRegistry(LSTATUS status, DWORD value)
{
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return value == 0;
}

int prepareConsole(const ConsoleCalls &calls)
{
    if (calls.attachConsole(ATTACH_PARENT_PROCESS)) {
        calls.reopenStreams(true);
        return 1;
    }
    if (calls.isDebuggerPresent() && calls.allocConsole()) {
        calls.reopenStreams(false);
        return 2;
    }
    return 0;
}

void applyTitleBarTheme(HWND window, SetWindowAttribute set)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD,
                                        nullptr, &value, &size);
    const std::optional<bool> dark = darkFromRegistry(status, value);
    if (!dark || !window)
        return;
    const BOOL flag = *dark ? TRUE : FALSE;
    set(window, kUseImmersiveDarkMode, &flag, sizeof flag);
}

void applyTitleBarTheme(void *nativeWindow)
{
    applyTitleBarTheme(static_cast<HWND>(nativeWindow), &DwmSetWindowAttribute);
}

std::wstring ownExecutable()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0)
            return L".";
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path;
}

std::wstring directoryOf(const std::wstring &path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

} // namespace host

#ifndef QUORVEL_HOST_NO_MAIN
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    const host::ConsoleCalls calls{&AttachConsole, &IsDebuggerPresent, &AllocConsole, &host::reopenStreamsOnConsole};
    const int console = host::prepareConsole(calls);

    // Qt's Windows platform calls OleInitialize, which needs a single-threaded apartment.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    // From the executable's own folder, never the current directory: started from the
    // Run key the current directory is the system folder.
    const std::wstring self = host::ownExecutable();
    const std::wstring dir = host::directoryOf(self);
    const std::wstring data = dir + L"\\data";
    const std::wstring library = data + L"\\app.so";

    // The current directory is never searched, so a library planted there is not loaded.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    AddDllDirectory(data.c_str());
    HMODULE app = LoadLibraryExW(library.c_str(), nullptr,
                                 LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!app) {
        OutputDebugStringW((L"Quorvel: cannot load " + library).c_str());
        if (SUCCEEDED(com))
            CoUninitialize();
        return 1;
    }
    auto entry = reinterpret_cast<QuorvelAppMain>(reinterpret_cast<void *>(GetProcAddress(app, QUORVEL_APP_ENTRY)));
    if (!entry) {
        OutputDebugStringW(L"Quorvel: the application library has no entry function");
        if (SUCCEEDED(com))
            CoUninitialize();
        return 1;
    }

    const std::vector<std::string> args = host::argumentsUtf8(GetCommandLineW());
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const std::string exe = host::wideToUtf8(self.c_str());
    const std::string dataUtf8 = host::wideToUtf8(data.c_str());

    QuorvelHostInfo info{};
    info.size = sizeof info;
    info.argc = int32_t(args.size());
    info.argv = argv.data();
    info.exe_path = exe.c_str();
    info.data_dir = dataUtf8.c_str();
    info.console = console;
    info.apply_title_bar_theme = static_cast<void (*)(void *)>(&host::applyTitleBarTheme);

    const int rc = entry(&info);
    // The library stays loaded: its threads and static destructors still run at exit.
    if (SUCCEEDED(com))
        CoUninitialize();
    return rc;
}
#endif
