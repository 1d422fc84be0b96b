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
    std::erase_if(followed_, [](const auto& each) { return each.expired(); });
    followed_.push_back(std::move(subscription));
}

std::shared_ptr<MessagingLogTap::Subscription> MessagingLogTap::current() {
    while (!followed_.empty()) {
        if (auto live = followed_.back().lock()) return live;
        followed_.pop_back();
    }
    return nullptr;
}

void MessagingLogTap::logInvoked(const std::optional<std::string>& text, LogLevel logLevel,
                                 const std::optional<std::string>& timestamp,
                                 const std::optional<std::string>& className,
                                 const std::optional<std::string>& funcName) {
    // The closure is looked up when the block runs, on the main queue.
    platform::dispatch::Queue::main().async(
        [self = shared_from_this(), record = QVLog(text, logLevel, timestamp, className, funcName)] {
            const auto subscription = self->current();
            if (subscription && subscription->logEvent) subscription->logEvent(record);
        });
}

}  // namespace orvanta
