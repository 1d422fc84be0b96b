#pragma once

#include "foundation/constants/QVLanguage.h"

#include <functional>
#include <optional>
#include <string>

namespace orvanta {

// The settings the foundation reads, read through readers that the settings object installs
// when it is created; every read asks again, so a change of a setting counts at its next use.
// Until readers are installed the settings' defaults hold: follow the device's language, no
// country.
class FoundationSettings {
public:
    struct Readers {
        std::function<QVLanguage()> language;
        std::function<std::optional<std::string>()> country;
    };

    // A reader left empty keeps that setting's default.
    static void install(Readers readers);
    static void reset();

    static QVLanguage language();
    static std::optional<std::string> country();
};

}  // namespace orvanta
