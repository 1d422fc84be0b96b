#pragma once

#include "platform/foundation/ApplicationContainer.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// A folder of this run's own under the system temporary folder, made at the first call and
// removed when the fuzzer ends (it ends through exit when its time is up).
inline const std::filesystem::path& fuzzFolder(const std::string& name) {
    static const std::filesystem::path folder = [&name] {
        auto made = std::filesystem::temp_directory_path() / ("orvanta-fuzz-" + name + "-" + std::to_string(::getpid()));
        platform::foundation::ApplicationContainer::createDirectory(made);
        return made;
    }();
    static const bool removedAtExit = std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }) == 0;
    (void)removedAtExit;
    return folder;
}
