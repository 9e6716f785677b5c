#pragma once
// The operating-system calls the application makes by itself, behind one Qt-free
// interface: the device credential, the main window's foreground test and taskbar
// flash, and start with the system.
//
// windows_native_win32.cpp implements it with the Win32 API and includes nothing of
// Qt, so it can be cross-compiled and tested under wine on its own.
// windows_native_portable.cpp is the counterpart for the other desktops.
//
// Texts cross this interface as UTF-8 std::string. Everything here is synchronous;
// the start-with-system calls may run a process and wait for it, so the application
// calls them from a worker thread (see Native::autostartEnabled).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class WindowsNative {
public:
    // The generic credential that holds the device secret.
    static constexpr std::string_view kDeviceCredential = "Quorvel:DeviceId";
    // The user name stored with every credential this application writes.
    static constexpr std::string_view kCredentialUser = "Quorvel";
    // The largest credential blob the system accepts (CRED_MAX_CREDENTIAL_BLOB_SIZE).
    static constexpr std::size_t kMaxCredentialBlob = 5 * 512;

    // Name of the start-with-Windows value under kRunKey, and that key.
    static constexpr std::string_view kRunValue = "Quorvel";
    static constexpr std::string_view kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    // The switch that the start-with-system entry adds to the command line.
    static constexpr std::string_view kHiddenSwitch = "--hidden";

    enum class Status { Found, NotFound, Failed };
    struct CredentialRead {
        Status status = Status::NotFound;
        // The blob decoded as UTF-8 (malformed sequences replaced); empty unless Found.
        std::string secret;
        // The system's error code when Failed.
        std::uint32_t error = 0;
    };

    // Reads a generic credential. Only a credential that does not exist is NotFound;
    // every other failure is Failed, so that a caller never mistakes a passing fault
    // for a missing secret and replaces it.
    static CredentialRead readCredential(std::string_view target = kDeviceCredential);
    // Writes (or replaces) a generic credential with the UTF-8 bytes of `secret` as its
    // blob, persisted for this user on this machine. False when the system refuses it,
    // also for a blob larger than kMaxCredentialBlob.
    static bool writeCredential(std::string_view secret, std::string_view target = kDeviceCredential);
    // Deletes a generic credential; Found when it was deleted, NotFound when there was none.
    static Status deleteCredential(std::string_view target = kDeviceCredential);

    // The application's own main window, handed over as its native handle (an HWND on
    // Windows, the window id elsewhere), or null before there is one. The window class
    // of a toolkit window cannot be chosen, so the window is never looked up by class.
    static void setMainWindow(void *handle);
    // The registered handle while it still names a live window, else null.
    static void *window();
    // Whether the main window is the foreground window; false without a window.
    static bool isForeground();
    // Flashes the main window's taskbar button three times and keeps it marked until
    // the window comes to the foreground; does nothing without a window.
    static void flashTaskbar();

    // The running user, as the system tells users apart: the SID ("S-1-5-21-…") on
    // Windows, the numeric user id elsewhere; empty when the system does not say.
    static std::string userId();

    // The face of the system's message font (the one dialogs and message boxes use), as
    // the display settings name it; empty where the system names none.
    static std::string messageFontFamily();

    // Start with the system. `exePath` empty means the running executable.
    // Blocking: the Windows build runs the system's reg.exe and waits for it.
    static bool autostartEnabled();
    static void setAutostart(bool on, const std::string &exePath = {});
    // Where the portable build keeps its autostart entry; empty means the user's
    // standard autostart directory. Without effect on Windows.
    static void setAutostartDir(const std::string &dir);

    // The data of the start-with-Windows value: the quoted executable path and the switch.
    static std::string autostartData(std::string_view exePath)
    {
        std::string data;
        data.reserve(exePath.size() + 3 + kHiddenSwitch.size());
        data += '"';
        data += exePath;
        data += "\" ";
        data += kHiddenSwitch;
        return data;
    }

    // Quotes one argument for a Windows command line so that the C runtime's parser
    // (and CommandLineToArgvW) gives it back unchanged: blanks and quotes are wrapped,
    // and backslashes are doubled only where they precede a quote.
    template<typename S>
    static S quoteArgument(const S &arg)
    {
        using C = typename S::value_type;
        bool plain = !arg.empty();
        for (C c : arg)
            if (c == C(' ') || c == C('\t') || c == C('\n') || c == C('\v') || c == C('"'))
                plain = false;
        if (plain)
            return arg;
        S out;
        out += C('"');
        std::size_t backslashes = 0;
        for (C c : arg) {
            if (c == C('\\')) {
                ++backslashes;
                continue;
            }
            if (c == C('"'))
                out.append(backslashes * 2 + 1, C('\\'));
            else
                out.append(backslashes, C('\\'));
            backslashes = 0;
            out += c;
        }
        out.append(backslashes * 2, C('\\'));
        out += C('"');
        return out;
    }
};
