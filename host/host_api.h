#pragma once
/* The one call between the host program and the application library.
   Plain C data only: the host links no Qt and may use another C++ runtime than the library.
   Strings belong to the host and live until the entry function returns. */

#include <stdint.h>

#define QUORVEL_APP_ENTRY "quorvel_app_main"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuorvelHostInfo {
    uint32_t size; /* sizeof(QuorvelHostInfo): the library refuses a smaller one */
    int32_t argc;  /* arguments after the program path */
    const char *const
            *argv; /* UTF-8; an argument that cannot be converted arrives as "" in its place; argv[argc] == NULL */
    const char *exe_path; /* UTF-8 full path of the host executable (start with the system runs it) */
    const char *data_dir; /* UTF-8 full path of the "data" directory beside the host */
    int32_t console;      /* 0 none, 1 attached to the parent's console, 2 allocated for a debugger */
    void (*apply_title_bar_theme)(void *native_window); /* Windows: dark or light title bar; NULL elsewhere */
} QuorvelHostInfo;

typedef int (*QuorvelAppMain)(const QuorvelHostInfo *info);

#ifdef __cplusplus
}
#endif
