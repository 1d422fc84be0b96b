#pragma once

#include "foundation/logging/LogsManagerDelegate.h"
#include "foundation/logging/QVLog.h"

#include <functional>
#include <memory>
#include <vector>

namespace orvanta {

// The log manager's tap for the whole process: the log manager keeps the first tap it is given,
// so one tap serves every Messaging object and hands each line to the host's closure of the
// newest one still alive, whichever went first (held weakly: a Messaging that went away hears
// nothing and is not kept alive).
// Lines queue from any thread to the main queue, where the closure of that moment receives them.
class MessagingLogTap final : public LogsManagerDelegate, public std::enable_shared_from_this<MessagingLogTap> {
public:
    using LogEvent = std::function<void(const QVLog&)>;

    // One Messaging object's closure.
    struct Subscription {
        LogEvent logEvent;
    };

    static const std::shared_ptr<MessagingLogTap>& shared();

    // The subscription that lines go to from now on, and again once every one followed after it
    // has gone. Main queue.
    void follow(std::weak_ptr<Subscription> subscription);

    void logInvoked(const std::optional<std::string>& text, LogLevel logLevel,
                    const std::optional<std::string>& timestamp, const std::optional<std::string>& className,
                    const std::optional<std::string>& funcName) override;

private:
    // The newest live subscription; null when none lives. Main queue only.
    std::shared_ptr<Subscription> current();

    // Oldest first. Written and read on the main queue only.
    std::vector<std::weak_ptr<Subscription>> followed_;
};

}  // namespace orvanta
