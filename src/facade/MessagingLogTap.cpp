#include "facade/MessagingLogTap.h"

#include "platform/dispatch/Queue.h"

namespace orvanta {

void MessagingLogTap::setLogEvent(LogEvent logEvent) {
    platform::dispatch::assertMain("MessagingLogTap::setLogEvent");
    logEvent_ = std::move(logEvent);
}

void MessagingLogTap::logInvoked(const std::optional<std::string>& text, LogLevel logLevel,
                                 const std::optional<std::string>& timestamp,
                                 const std::optional<std::string>& className,
                                 const std::optional<std::string>& funcName) {
    // The tap lives until the line is handed on; the closure is read when the block runs.
    platform::dispatch::Queue::main().async(
        [self = shared_from_this(), record = QVLog(text, logLevel, timestamp, className, funcName)] {
            if (self->logEvent_) self->logEvent_(record);
        });
}

}  // namespace orvanta
