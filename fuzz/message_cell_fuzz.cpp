// Fills a message's text label with any text, as a message cell does: the label's own link and
// phone detection runs over it and its text is laid out. No text may crash, hang or give a link
// outside the text.
#include "platform/ui/controls/AttributedLabel.h"
#include "platform/ui/controls/LinkDetection.h"
#include "platform/ui/text/Utf16.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform::ui;
    const std::string text(reinterpret_cast<const char*>(data), size);
    static const auto label = [] {
        auto made = AttributedLabel::make({0, 0, 240, 40});
        made->setEnabledTextCheckingTypes(TextCheckingTypeLink | TextCheckingTypePhoneNumber);
        return made;
    }();
    label->setText(text);
    label->sizeThatFits({240, 10000});
    const std::size_t units = utf16::length(text);
    for (const auto& link : label->links()) {
        if (link.range.end() > units || link.range.end() > maxDetectedCharacters) std::abort();
    }
    label->setText(std::nullopt);
    return 0;
}
