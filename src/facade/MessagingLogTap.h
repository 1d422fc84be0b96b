#pragma once

#include "foundation/logging/LogsManagerDelegate.h"
#include "foundation/logging/QVLog.h"

#include <functional>
#include <memory>
#include <mutex>

namespace orvanta {

// The host's log closure as the log manager's tap: every line handed over (on whichever thread
// logged it) is queued to the main queue, where the closure set at that moment receives it.
// The closure is replaced from the main queue and read on it; lines queue from any thread.
class MessagingLogTap final : public LogsManagerDelegate, public std::enable_shared_from_this<MessagingLogTap> {
public:
    using LogEvent = std::function<void(const QVLog&)>;

    void setLogEvent(LogEvent logEvent);

    void logInvoked(const std::optional<std::string>& text, LogLevel logLevel,
                    const std::optional<std::string>& timestamp, const std::optional<std::string>& className,
                    const std::optional<std::string>& funcName) override;

private:
    LogEvent logEvent_;
};

}  // namespace orvanta
