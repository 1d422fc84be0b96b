/*
 * Keeps the installed readers in one process-wide place behind a mutex and calls them whenever a
 * setting is read.
 */
#include "foundation/localization/FoundationSettings.h"

#include <mutex>

namespace orvanta {

namespace {

// Created at first use, so reading a setting during static initialization works too.
std::mutex& readersMutex() {
    static std::mutex mutex;
    return mutex;
}

FoundationSettings::Readers& installedReaders() {
    static FoundationSettings::Readers readers;
    return readers;
}

// Copies the readers under the lock. A call already holding a copy can still run a reader after
// install() or reset() returned, so what a reader captures must outlive that.
FoundationSettings::Readers currentReaders() {
    std::lock_guard lock(readersMutex());
    return installedReaders();
}

}  // namespace

void FoundationSettings::install(Readers readers) {
    std::lock_guard lock(readersMutex());
    installedReaders() = std::move(readers);
}

void FoundationSettings::reset() { install({}); }

QVLanguage FoundationSettings::language() {
    // The reader runs outside the lock: it may read other settings of its own.
    const auto readers = currentReaders();
    return readers.language ? readers.language() : QVLanguage::deviceLanguage;
}

std::optional<std::string> FoundationSettings::country() {
    const auto readers = currentReaders();
    return readers.country ? readers.country() : std::nullopt;
}

}  // namespace orvanta
