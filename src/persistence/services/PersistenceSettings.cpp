/*
 * Holds the installed setting readers behind a mutex and asks them anew at each read, falling back
 * to the default where a reader is empty.
 */
#include "persistence/services/PersistenceSettings.h"

#include <mutex>

namespace orvanta {

namespace {

std::mutex& readersMutex() {
    static std::mutex mutex;
    return mutex;
}

PersistenceSettings::Readers& installedReaders() {
    static PersistenceSettings::Readers readers;
    return readers;
}

}  // namespace

void PersistenceSettings::install(Readers readers) {
    std::lock_guard lock(readersMutex());
    installedReaders() = std::move(readers);
}

void PersistenceSettings::reset() { install({}); }

std::string PersistenceSettings::brandName() {
    std::function<std::string()> reader;
    {
        // Only the copy is made under the lock. The reader runs after it is released, so it may
        // call back into this class without deadlocking on the non-recursive mutex.
        std::lock_guard lock(readersMutex());
        reader = installedReaders().brandName;
    }
    return reader ? reader() : std::string();
}

std::optional<std::string> PersistenceSettings::qvDateTimeFormat() {
    std::function<std::optional<std::string>()> reader;
    {
        std::lock_guard lock(readersMutex());
        reader = installedReaders().qvDateTimeFormat;
    }
    return reader ? reader() : std::nullopt;
}

}  // namespace orvanta
