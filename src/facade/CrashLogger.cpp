/*
 * Logs an uncaught exception as the process goes down. Once install has run, std::terminate enters
 * onTerminate, which gathers the reason and the call stack, logs both, and only then passes
 * control to the handler that was there before.
 */
#include "facade/CrashLogger.h"

#include "foundation/logging/LogsManager.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>

#include <execinfo.h>

namespace orvanta {

namespace {

std::atomic<std::terminate_handler> previousHandler{nullptr};
std::atomic<bool> installed{false};

// Rethrowing is how the exception's type is found out. Whatever is not a std::exception ends in
// the second catch, so nothing escapes into the terminate handler.
std::optional<std::string> currentReason() {
    const auto current = std::current_exception();
    if (!current) return std::nullopt;
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& exception) {
        return std::string(exception.what());
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<std::string> currentStack() {
    void* frames[64];
    // At most 64 frames are kept, counted from this call outwards; with 100 on the stack, the
    // outermost 36 are missing.
    const int count = ::backtrace(frames, 64);
    std::vector<std::string> stack;
    if (count <= 0) return stack;
    char** symbols = ::backtrace_symbols(frames, count);
    if (symbols == nullptr) return stack;
    for (int i = 0; i < count; ++i) stack.emplace_back(symbols[i]);
    std::free(symbols);  // NOLINT: backtrace_symbols hands over one malloc'd block
    return stack;
}

}  // namespace

void CrashLogger::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        previousHandler.store(std::set_terminate(&CrashLogger::onTerminate));
        installed.store(true);
    });
}

bool CrashLogger::isInstalled() { return installed.load(); }

void CrashLogger::logCrash(const std::optional<std::string>& reason, const std::vector<std::string>& stack) {
    QVLOG_ERROR("SDK Crashed with exception:\n" + reason.value_or("(no reason)"));
    QVLOG_ERROR("Crash stack trace:");
    for (const auto& entry : stack) QVLOG_ERROR(entry + "\n");
}

void CrashLogger::onTerminate() {
    logCrash(currentReason(), currentStack());
    if (const auto previous = previousHandler.load()) previous();
    // A terminate handler must not return, so this ends the process when the earlier handler is
    // null or comes back.
    std::abort();
}

}  // namespace orvanta
