// Runs link and phone-number detection over arbitrary message text, as an agent's message
// reaches the screen: no text may crash, hang or yield a range outside the text.
#include "platform/foundation/LinkDetector.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using platform::foundation::LinkDetector;
    static const auto detector = LinkDetector::make(LinkDetector::link | LinkDetector::phoneNumber);
    if (!detector) std::abort();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A UTF-16 range never passes the byte count: every unit comes from at least one byte.
    for (const auto& match : detector->matches(text)) {
        const auto range = match.range();
        if (range.location < 0 || range.length < 0 || range.end() > static_cast<std::int64_t>(size)) std::abort();
    }
    return 0;
}
