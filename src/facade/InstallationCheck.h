#pragma once

#include <optional>
#include <string>

namespace orvanta {

// What a start finds on disk before the store is opened, and what it makes of it. A reset that
// was cut short (its mark still in the settings) is finished: the keychain, the saved photos and
// previews and the store's files go, then the mark. A first installation (no settings file, a
// link to none, or one without the installation flag) beside a store file is made whole the same
// way, so that no row is kept that the new password cannot read and no new consumer is given the
// old consumer's conversations; the host is told once that the history was dropped, and why.
// Settings that cannot be read are left to the store's start, which fails with them. Main queue.
class InstallationCheck {
public:
    struct Outcome {
        // Why the start cannot go on: the file and the system's reason.
        std::optional<std::string> problem;
        // Told to the host once: what was dropped and why.
        std::optional<std::string> historyDropped;
    };

    static Outcome run();
};

}  // namespace orvanta
