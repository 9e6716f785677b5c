#pragma once
// The waits of the network layer, kept apart from it so that what configures a client
// needs nothing of the wire itself.

#include <QCoro/QCoroTask>

#include <array>
#include <chrono>
#include <functional>

// Every wait that a test would otherwise sit through.
struct ApiTiming {
    std::chrono::milliseconds headers{30000};        // JSON call: until status and headers
    std::chrono::milliseconds body{30000};           // JSON call: then the whole body
    std::chrono::milliseconds uploadHeaders{600000}; // file upload or piece
    std::chrono::milliseconds uploadBody{30000};     // reply body of an upload
    std::chrono::milliseconds bytesHeaders{120000};  // in-memory JPEG upload
    std::chrono::milliseconds downloadHeaders{30000};
    std::chrono::milliseconds downloadStall{60000};  // no body block for this long fails an attempt
    std::chrono::milliseconds uploadRetryUnit{2000}; // retry n waits n units
    std::chrono::milliseconds downloadRetryUnit{1000};
    // How the retry waits are spent; empty means a plain timer.
    std::function<QCoro::Task<void>(std::chrono::milliseconds)> sleep;
};

// What the re-login hook achieved: a new token in place, and whether the device
// now belongs to another account (requests built for the old one are not repeated).
struct ApiRelogin {
    bool renewed = false;
    bool accountChanged = false;
};

struct WsTimings {
    // Reconnect delays by attempt since the last success; the last one repeats.
    std::array<int, 6> backoffMs{1000, 2000, 4000, 8000, 15000, 30000};
    int attemptTimeoutMs = 15000;
    // Protocol-level pings: a ping still unanswered at the next one drops the socket.
    int transportPingMs = 20000;
    int heartbeatMs = 25000;
    // The heartbeat drops a socket whose last frame is older than this.
    int silenceLimitMs = 75000;
    // kick() drops a socket whose last frame is older than this.
    int kickSilenceMs = 40000;
};
