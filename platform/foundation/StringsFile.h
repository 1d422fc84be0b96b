#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// A string table in the .strings text form:  "key" = "value";  with C-style escapes
// (\n \t \" \\ \Uxxxx ...), /* */ and // comments. UTF-8 (with or without a byte-order mark)
// or UTF-16 with a byte-order mark.
class StringsFile {
public:
    using Table = std::map<std::string, std::string>;

    static constexpr std::size_t MaxBytes = 8u << 20;

    // nullopt when the text is not a well-formed table.
    static std::optional<Table> parse(std::string_view bytes);
    // nullopt when the file is missing, larger than MaxBytes or malformed.
    static std::optional<Table> read(const std::filesystem::path& path);
};

}  // namespace platform::foundation
