#pragma once

namespace platform::security {

// The process's TLS library (OpenSSL), set up before the library's first transfer or stream with
// its own clean-up at exit turned off. A thread that is still inside a handshake when the process
// exits (held, stopped or starved, however long) then never meets freed state, and no exit waits
// for one: what the TLS library holds goes with the process.
class TlsLibrary {
public:
    TlsLibrary() = delete;

    // Once per process, before curl or the XMPP library sets the TLS library up. It runs by
    // itself as the program (or the shared library holding this one) loads; the later calls
    // find it done.
    static void initialise();

    // Whether the process cleaned the TLS library up (OPENSSL_cleanup): it cannot be set up again,
    // and every use of it after crashes, so nothing may start a connection then.
    static bool cleanedUp();

    // Where another part of the process set the TLS library up first (with its clean-up at exit:
    // before this library was loaded, or in a static object's constructor of a higher priority),
    // that clean-up still runs: `handler` then runs at its start, before anything is freed. Never
    // called otherwise.
    static void beforeCleanUp(void (*handler)());
};

}  // namespace platform::security
