#pragma once

#include "foundation/constants/CheckmarksState.h"
#include "foundation/constants/QVUrlPreviewStyle.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "views/settings/MessagingConfigTable.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform::ui {
// Declared with platform/ui/app/Application.h; its cases are only needed where the default is set.
enum class StatusBarStyle;
}  // namespace platform::ui

namespace orvanta {

// The appearance settings that the views, cells and screens read, each at its use, so an
// assignment counts from the next read. MessagingConfig is the host's face over these fields.
// Plain fields and no lock: like the screens themselves they belong to the main queue.
class ScreenSettings {
public:
    using Color = platform::ui::Color;
    using OptionalImage = std::optional<platform::ui::Image>;
    using OptionalString = std::optional<std::string>;
    using String = std::string;
    using Bool = bool;
    using Float = float;
    using Double = double;
    using CGFloat = double;
    using UInt = std::uint64_t;
    using StatusBarStyle = platform::ui::StatusBarStyle;

    static ScreenSettings& shared();

    ScreenSettings(const ScreenSettings&) = delete;
    ScreenSettings& operator=(const ScreenSettings&) = delete;

    // Every field back to its default, as in a new process.
    void reset();

#define ORVANTA_DECLARE_SCREEN_SETTING(Type, name, ...) Type name;
#define ORVANTA_SKIP_SETTING(Type, name)
    ORVANTA_MESSAGING_CONFIG_SETTINGS(ORVANTA_DECLARE_SCREEN_SETTING, ORVANTA_SKIP_SETTING, ORVANTA_SKIP_SETTING)
#undef ORVANTA_DECLARE_SCREEN_SETTING
#undef ORVANTA_SKIP_SETTING

private:
    ScreenSettings();
};

}  // namespace orvanta
