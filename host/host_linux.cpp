// The portable host: finds "data" beside its own executable, loads the application
// library from it and hands over the command line.
#include "host_api.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <string>
#include <unistd.h>
#include <vector>

static std::string ownDirectory()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, size_t(n));
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

int main(int argc, char **argv)
{
    const std::string dir = ownDirectory();
    const std::string dataDir = dir + "/data";
    const std::string lib = dataDir + "/app.so";
    void *handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        fprintf(stderr, "Quorvel: cannot load %s: %s\n", lib.c_str(), dlerror());
        return 1;
    }
    auto run = reinterpret_cast<QuorvelAppRun>(dlsym(handle, QUORVEL_APP_ENTRY));
    if (!run) {
        fprintf(stderr, "Quorvel: %s has no entry %s\n", lib.c_str(), QUORVEL_APP_ENTRY);
        return 1;
    }
    std::vector<const char *> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const std::string exe = dir + "/Quorvel";
    QuorvelHostInfo info{int(sizeof(QuorvelHostInfo)), int(args.size()), args.data(), exe.c_str(), dataDir.c_str()};
    return run(&info);
}
