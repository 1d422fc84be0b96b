#pragma once

namespace platform::media {

// Stands in for the system's sounds: there is no speaker, so plays are counted for the host
// and tests to read.
class SystemSound {
public:
    SystemSound() = delete;

    static void playVibration();
    static int vibrationCount();
};

}  // namespace platform::media
