// The portable host: finds "data" beside its own executable, loads the application
// library from it and hands over the command line, as the Windows host does.
#include "host_api.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

std::string ownExecutable()
{
    char buf[PATH_MAX];
    if (!realpath("/proc/self/exe", buf))
        return {};
    return buf;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(const std::string &s)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    const unsigned char *end = p + s.size();
    while (p < end) {
        const unsigned c = *p;
        int extra;
        unsigned cp;
        if (c < 0x80) {
            ++p;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        p += extra + 1;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string exe = ownExecutable();
    const auto slash = exe.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
    const std::string dataDir = dir + "/data";
    const std::string library = dataDir + "/app.so";

    void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        fprintf(stderr, "Quorvel: cannot load %s: %s\n", library.c_str(), dlerror());
        return 1;
    }
    auto entry = reinterpret_cast<QuorvelAppMain>(dlsym(handle, QUORVEL_APP_ENTRY));
    if (!entry) {
        fprintf(stderr, "Quorvel: %s has no entry %s\n", library.c_str(), QUORVEL_APP_ENTRY);
        return 1;
    }

    // An argument that is not valid UTF-8 arrives as "" so the others keep their positions.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(validUtf8(argv[i]) ? std::string(argv[i]) : std::string());
    std::vector<const char *> list;
    for (const std::string &a : args)
        list.push_back(a.c_str());
    list.push_back(nullptr);

    QuorvelHostInfo info{};
    info.size = sizeof info;
    info.argc = int32_t(args.size());
    info.argv = list.data();
    info.exe_path = exe.c_str();
    info.data_dir = dataDir.c_str();
    info.console = 0;
    info.apply_title_bar_theme = nullptr;
    // The library is never unloaded: its threads and static destructors run at exit.
    return entry(&info);
}
