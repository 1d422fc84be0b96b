/*
 * Holds one process-wide pair of font name readers behind a mutex. Each getter passes read() a
 * pointer to its member, and read() calls the reader found there; reset() installs empty readers,
 * so both getters then return none.
 */
#include "foundation/uikit/FontSettings.h"

#include <mutex>

namespace orvanta {

namespace {

struct Installed {
    std::mutex mutex;
    FontSettings::Readers readers;
};

Installed& installed() {
    static Installed instance;
    return instance;
}

std::optional<std::string> read(std::function<std::optional<std::string>()> FontSettings::Readers::*reader) {
    std::function<std::optional<std::string>()> copy;
    {
        std::lock_guard lock(installed().mutex);
        copy = installed().readers.*reader;
    }
    // Called after the lock is released, so a reader may itself call install() without locking the
    // mutex twice.
    return copy ? copy() : std::nullopt;
}

}  // namespace

void FontSettings::install(Readers readers) {
    std::lock_guard lock(installed().mutex);
    installed().readers = std::move(readers);
}

void FontSettings::reset() { install({}); }

std::optional<std::string> FontSettings::customFontNameConversationFeed() {
    return read(&Readers::customFontNameConversationFeed);
}

std::optional<std::string> FontSettings::customFontNameNonConversationFeed() {
    return read(&Readers::customFontNameNonConversationFeed);
}

}  // namespace orvanta
