#pragma once
// The one call between the host program and the application library.
// Plain C data only: the host links no Qt and the library may be built by another compiler.

#define QUORVEL_APP_ENTRY "quorvel_app_run"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuorvelHostInfo {
    int size;                 /* sizeof(QuorvelHostInfo), for later growth */
    int argc;                 /* arguments after the program path, UTF-8 */
    const char *const *argv;
    const char *exe_path;     /* UTF-8 path of the host executable */
    const char *data_dir;     /* UTF-8 path of the "data" directory beside it */
} QuorvelHostInfo;

typedef int (*QuorvelAppRun)(const QuorvelHostInfo *info);

#ifdef __cplusplus
}
#endif
