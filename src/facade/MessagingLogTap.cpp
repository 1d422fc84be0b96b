#include "facade/MessagingLogTap.h"

#include "platform/dispatch/Queue.h"

namespace orvanta {

const std::shared_ptr<MessagingLogTap>& MessagingLogTap::shared() {
    // Never destroyed: objects that go at exit may still use it.
    static const std::shared_ptr<MessagingLogTap>& tap =
        *new std::shared_ptr<MessagingLogTap>(std::make_shared<MessagingLogTap>());
    return tap;
}

void MessagingLogTap::follow(std::weak_ptr<Subscription> subscription) {
    platform::dispatch::assertMain("MessagingLogTap::follow");
    current_ = std::move(subscription);
}

void MessagingLogTap::logInvoked(const std::optional<std::string>& text, LogLevel logLevel,
                                 const std::optional<std::string>& timestamp,
                                 const std::optional<std::string>& className,
                                 const std::optional<std::string>& funcName) {
    // The closure is looked up when the block runs, on the main queue.
    platform::dispatch::Queue::main().async(
        [self = shared_from_this(), record = QVLog(text, logLevel, timestamp, className, funcName)] {
            const auto subscription = self->current_.lock();
            if (subscription && subscription->logEvent) subscription->logEvent(record);
        });
}

}  // namespace orvanta
