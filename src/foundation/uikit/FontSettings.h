#pragma once

#include <functional>
#include <optional>
#include <string>

namespace orvanta {

// The host's custom font names, read through readers that the settings object installs when
// it is created; every read asks again, so a changed setting counts for the next text laid out.
// Until readers are installed there is no custom font.
class FontSettings {
public:
    FontSettings() = delete;

    struct Readers {
        std::function<std::optional<std::string>()> customFontNameConversationFeed;
        std::function<std::optional<std::string>()> customFontNameNonConversationFeed;
    };

    // A reader left empty means no custom font for that kind of text.
    static void install(Readers readers);
    static void reset();

    static std::optional<std::string> customFontNameConversationFeed();
    static std::optional<std::string> customFontNameNonConversationFeed();
};

}  // namespace orvanta
