#pragma once

#include <optional>
#include <string>

namespace orvanta {

// What a start finds on disk before the store is opened, and what it makes of it. A reset that
// was cut short (its mark still in the settings) is finished: the keychain, the saved photos and
// previews and the store's files go, then the mark. A store beside which no password of this
// installation is kept is dropped the same way, so that no row is kept that no password reads and
// no new consumer is given the old consumer's conversations: a first installation (no settings
// file, a link to none, or one without the installation flag), or a keychain that lost the store's
// password (its file or folder gone, as after a restore that did not carry it), or a store that
// says it is not theirs (StoreOwner: its values sealed with another password than the keychain's,
// or another consumer's than the settings name, as after a backup restored in part). A store
// with no conversation in it is no history: it is made again without a word. The host is owed
// a word on that: it is written in the settings with the mark, before anything goes, and kept
// until the host was told (historyDropTold), so a start killed on the way still has it said by
// the start that finishes the job or a later one. Settings that cannot be read are left to the
// store's start, which fails with them; a keychain that cannot be read fails the start, touching
// nothing. Main queue.
class InstallationCheck {
public:
    struct Outcome {
        // Why the start cannot go on: the file and the system's reason.
        std::optional<std::string> problem;
        // Owed to the host: what was dropped and why.
        std::optional<std::string> historyDropped;
    };

    static Outcome run();
    // The host heard historyDropped: the settings owe it no more.
    static void historyDropTold();
};

}  // namespace orvanta
