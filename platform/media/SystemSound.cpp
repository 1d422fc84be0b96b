/*
 * Counts vibrations in one process-wide atomic, so threads can play and read concurrently.
 */
#include "platform/media/SystemSound.h"

#include <atomic>

namespace platform::media {

namespace {
std::atomic<int> vibrations{0};
}

void SystemSound::playVibration() { vibrations.fetch_add(1); }

int SystemSound::vibrationCount() { return vibrations.load(); }

}  // namespace platform::media
