#pragma once

#include "foundation/settings/CoreSettings.h"
#include "views/settings/ScreenSettings.h"
#include "foundation/constants/CheckmarksState.h"
#include "foundation/constants/QVAccountEnviroment.h"
#include "foundation/constants/QVLanguage.h"
#include "foundation/constants/QVUrlPreviewStyle.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace orvanta {

// The host's settings object. The host assigns settings at any time; the library reads each one
// where it uses it, so an assignment counts from the next read. The library never assigns a
// setting. Nothing is validated or saved: every run starts from the defaults.
//
// Each setting is held in the lowest layer that reads it: the appearance settings by
// ScreenSettings, with the views, cells and screens; the behaviour settings by CoreSettings,
// which the layers below include. The members here refer to their fields, so this object's face
// is the same for both.
//
// Plain settings are public members. Two settings act on assignment and are accessor pairs:
// deleteClosedConversationOlderThanMonths (runs the deletion pass of old closed conversations)
// and language (sets the language of the library's texts and date formats). Their setters may be
// called from any thread: off the main queue they hop there, where the store and the texts live.
class MessagingConfig {
public:
    using Color = ScreenSettings::Color;
    using OptionalImage = ScreenSettings::OptionalImage;
    using OptionalString = ScreenSettings::OptionalString;
    using String = ScreenSettings::String;
    using Bool = ScreenSettings::Bool;
    using Float = ScreenSettings::Float;
    using Double = ScreenSettings::Double;
    using CGFloat = ScreenSettings::CGFloat;
    using UInt = ScreenSettings::UInt;
    using StatusBarStyle = ScreenSettings::StatusBarStyle;

    // The one instance, created with every default on first access (from any thread).
    static MessagingConfig& shared();

    MessagingConfig(const MessagingConfig&) = delete;
    MessagingConfig& operator=(const MessagingConfig&) = delete;

#define ORVANTA_DECLARE_PLAIN_SETTING(Type, name, ...) Type& name = ScreenSettings::shared().name;
#define ORVANTA_DECLARE_CORE_SETTING(Type, name) Type& name = CoreSettings::shared().name;
#define ORVANTA_SKIP_SETTING(Type, name, ...)
    ORVANTA_MESSAGING_CONFIG_SETTINGS(ORVANTA_DECLARE_PLAIN_SETTING, ORVANTA_DECLARE_CORE_SETTING,
                                      ORVANTA_SKIP_SETTING)

    UInt deleteClosedConversationOlderThanMonths() const {
        return CoreSettings::shared().deleteClosedConversationOlderThanMonths;
    }
    // Stores the value, then runs the deletion pass of old closed conversations, also when the
    // value is unchanged: before returning on the main queue, else later on it. A value beyond
    // the largest signed 64-bit month count is stored but runs no pass.
    void setDeleteClosedConversationOlderThanMonths(UInt months);

    QVLanguage language() const { return CoreSettings::shared().language; }
    // Stores the value, then sets the language manager's current language: the device's
    // language for the device-language case, else the case's code. Also when unchanged. Off the
    // main queue both happen later on it.
    void setLanguage(QVLanguage language);

    // How many settings the object holds.
#define ORVANTA_COUNT_SETTING(Type, name, ...) +1
    static constexpr std::size_t settingCount =
        0 ORVANTA_MESSAGING_CONFIG_SETTINGS(ORVANTA_COUNT_SETTING, ORVANTA_COUNT_SETTING, ORVANTA_COUNT_SETTING);
#undef ORVANTA_COUNT_SETTING

private:
    MessagingConfig();

#undef ORVANTA_DECLARE_PLAIN_SETTING
#undef ORVANTA_DECLARE_CORE_SETTING
#undef ORVANTA_SKIP_SETTING
};

}  // namespace orvanta
