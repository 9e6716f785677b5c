// A stand-in for the application library: records what the host handed over and returns
// the exit code the test asks for. Built natively and, for the Windows host, with mingw.
#include "../../host/host_api.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#ifndef STUB_NO_ENTRY
#ifdef _WIN32
#define STUB_EXPORT __declspec(dllexport)
// Gives an empty string for a variable that is unset, empty or too long. When the buffer is too
// small the call returns the size needed, hence the test against 4096.
static std::string env(const wchar_t *name)
{
    wchar_t buf[4096];
    const DWORD n = GetEnvironmentVariableW(name, buf, 4096);
    if (n == 0 || n >= 4096)
        return {};
    // Large enough: at most 4095 units of up to 3 bytes each make 12285 bytes.
    char out[16384];
    const int m = WideCharToMultiByte(CP_UTF8, 0, buf, int(n), out, sizeof out, nullptr, nullptr);
    return std::string(out, size_t(m > 0 ? m : 0));
}
// The path goes through UTF-16 so that names outside the ANSI code page open; binary mode keeps
// line ends the same as in the native build.
static FILE *openOut(const std::string &path)
{
    wchar_t wpath[4096];
    const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wpath, 4096);
    return n > 0 ? _wfopen(wpath, L"wb") : nullptr;
}
// Pastes an L prefix onto the name, so the argument must be a string literal.
#define ENV(name) env(L##name)
#else
#define STUB_EXPORT __attribute__((visibility("default")))
static std::string envUtf8(const char *name)
{
    const char *v = getenv(name);
    return v ? v : "";
}
static FILE *openOut(const std::string &path) { return fopen(path.c_str(), "wb"); }
#define ENV(name) envUtf8(name)
#endif

extern "C" STUB_EXPORT int quorvel_app_main(const QuorvelHostInfo *info)
{
    const std::string out = ENV("QUORVEL_STUB_OUT");
    if (!out.empty()) {
        if (FILE *f = openOut(out)) {
            // One line per field; arguments are hex-encoded so that any byte survives.
            fprintf(f, "size %u\nargc %d\n", unsigned(info->size), int(info->argc));
            for (int i = 0; i < info->argc; ++i) {
                fputs("arg ", f);
                // An empty argument still gets its own line, with no digits. The cast stops sign
                // extension: byte D0 prints as d0, not ffffffd0.
                for (const char *p = info->argv[i]; *p; ++p)
                    fprintf(f, "%02x", unsigned(static_cast<unsigned char>(*p)));
                fputs("\n", f);
            }
            // Reads one slot past the last argument, so the host must provide argc + 1 entries.
            fprintf(f, "terminated %d\n", info->argv[info->argc] == nullptr ? 1 : 0);
            // The theme callback is only reported as present or null, not called.
            fprintf(f, "exe %s\ndata %s\nconsole %d\ntheme %d\n", info->exe_path, info->data_dir, int(info->console),
                    info->apply_title_bar_theme ? 1 : 0);
            fclose(f);
        }
    }
    const std::string rc = ENV("QUORVEL_STUB_RC");
    return rc.empty() ? 0 : atoi(rc.c_str());
}
#else
#ifdef _WIN32
#define STUB_EXPORT __declspec(dllexport)
#else
#define STUB_EXPORT __attribute__((visibility("default")))
#endif
// Built with STUB_NO_ENTRY, the library exports this but no quorvel_app_main, so it loads while a
// lookup of the entry point fails.
extern "C" STUB_EXPORT int some_other_function() { return 7; }
#endif
