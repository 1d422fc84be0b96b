/*
 * Keeps one process-wide log sink in a mutex-guarded slot and passes each message to it.
 */
#include "platform/foundation/PlatformLog.h"

#include <memory>
#include <mutex>
#include <utility>

namespace platform::foundation {

namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const PlatformLogSink>& sinkSlot() {
    // Never destroyed: objects that go at exit may still use it.
    static std::shared_ptr<const PlatformLogSink>& sink = *new std::shared_ptr<const PlatformLogSink>();
    return sink;
}

}  // namespace

void setPlatformLogSink(PlatformLogSink sink) {
    // An empty function becomes a null pointer, which platformLog takes as silence.
    auto installed = sink ? std::make_shared<const PlatformLogSink>(std::move(sink)) : nullptr;
    std::lock_guard lock(sinkMutex());
    sinkSlot() = std::move(installed);
}

void platformLog(PlatformLogLevel level, std::string_view text) {
    std::shared_ptr<const PlatformLogSink> sink;
    {
        std::lock_guard lock(sinkMutex());
        // The copy keeps this sink alive if another thread replaces it before the call below ends.
        sink = sinkSlot();
    }
    if (sink) (*sink)(level, text);
}

}  // namespace platform::foundation
