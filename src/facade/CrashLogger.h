#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// Writes an uncaught exception to the library's log (its text, then the call stack), then hands
// over to the terminate handler that was in place before, so the host's own crash handling
// still runs; without one the process aborts.
class CrashLogger {
public:
    // Once per process: a second Messaging must not chain the handler to itself.
    static void install();
    static bool isInstalled();

    // The ERROR lines written for one crash: the reason (or a stand-in when the exception had
    // none), the stack header, one line per stack entry.
    static void logCrash(const std::optional<std::string>& reason, const std::vector<std::string>& stack);

private:
    [[noreturn]] static void onTerminate();
};

}  // namespace orvanta
