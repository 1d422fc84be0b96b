// Reads any text as an agent's card, as it arrives in a message, then archives the card and
// reads the archive back, as the store does. No text may crash the parse, and a card that
// parsed must always survive its own archive.
#include "content/model/StructuredContentItemContainer.h"
#include "content/parser/StructuredContentParser.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedArchiverRegistry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvanta;
    static const auto registry = [] {
        auto made = std::make_unique<platform::foundation::KeyedArchiverRegistry>();
        StructuredContentItemContainer::registerArchiveClasses(made.get());
        return made;
    }();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto card = StructuredContentParser::getStructuredContentLayoutContainerFromText(text);
    if (!card) return 0;
    const auto archived = platform::foundation::KeyedArchiver::archivedData(*card, *registry);
    if (!archived.ok()) std::abort();
    const auto read = platform::foundation::KeyedArchiver::unarchiveObject(archived.value, *registry);
    if (!read.ok() || !std::dynamic_pointer_cast<StructuredContentItemContainer>(read.object)) std::abort();
    return 0;
}
