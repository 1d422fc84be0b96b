#pragma once

#include <functional>
#include <optional>
#include <string>

namespace orvanta {

// The settings the stored model reads, through readers that the settings object installs
// when it is created; every read asks again, so a change of a setting counts at its next use.
// Until readers are installed the settings' defaults hold.
class PersistenceSettings {
public:
    struct Readers {
        // The name a brand record gets with its account; the empty text by default.
        std::function<std::string()> brandName;
        // The pattern of the resolve-time text; nothing (the default) selects short styles.
        std::function<std::optional<std::string>()> qvDateTimeFormat;
    };

    // A reader left empty keeps that setting's default.
    static void install(Readers readers);
    static void reset();

    static std::string brandName();
    static std::optional<std::string> qvDateTimeFormat();
};

}  // namespace orvanta
