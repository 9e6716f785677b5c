#pragma once
// Whether a cross-built test runs under wine, which lacks parts of Windows (a window
// manager's activation, audio devices): the cases that need them skip there.

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

inline bool underWine()
{
#ifdef Q_OS_WIN
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}
