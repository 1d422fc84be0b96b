#include "views/settings/ScreenSettings.h"

#include "foundation/additions/ColorHex.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/utilities/QVColor.h"
#include "platform/ui/app/Application.h"

namespace orvanta {

namespace {

using platform::ui::Color;

Color hex(const char* text) { return ColorHex::color(text); }

// The image of that name in the library's bundle (the image loader falls back to the host's
// main bundle); none when there is no such image.
std::optional<platform::ui::Image> libraryImage(const char* name) {
    return platform::ui::Image::named(name, bundleIdentifier);
}

}  // namespace

ScreenSettings& ScreenSettings::shared() {
    // Never destroyed: objects that go at exit may still use it.
    static ScreenSettings& instance = *new ScreenSettings();
    return instance;
}

ScreenSettings::ScreenSettings() { reset(); }

void ScreenSettings::reset() {
#define ORVANTA_SET_SCREEN_DEFAULT(Type, name, ...) name = __VA_ARGS__;
#define ORVANTA_SKIP_SETTING(Type, name)
    ORVANTA_MESSAGING_CONFIG_SETTINGS(ORVANTA_SET_SCREEN_DEFAULT, ORVANTA_SKIP_SETTING, ORVANTA_SKIP_SETTING)
#undef ORVANTA_SET_SCREEN_DEFAULT
#undef ORVANTA_SKIP_SETTING
}

}  // namespace orvanta
