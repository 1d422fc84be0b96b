// Feeds arbitrary bytes as a user-defaults suite file and as a string table, as a damaged file
// on disk would reach them: they read as empty, never crash.
#include "fuzz/FuzzFolder.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/StringsFile.h"
#include "platform/foundation/UserDefaults.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using platform::foundation::UserDefaults;
    static const bool ready = [] {
        platform::foundation::ApplicationContainer::shared().setRoot(fuzzFolder("defaults"));
        return true;
    }();
    (void)ready;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)platform::foundation::StringsFile::parse(text);

    const auto file = UserDefaults::fileForSuite("fuzz");
    std::filesystem::create_directories(file.parent_path());
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    UserDefaults::resetSharedSuites();
    auto suite = UserDefaults::suite("fuzz");
    for (const auto& key : suite->dictionaryRepresentation()) {
        (void)suite->string(key.first);
        (void)suite->integer(key.first);
        (void)suite->boolean(key.first);
        (void)suite->doubleValue(key.first);
    }
    return 0;
}
