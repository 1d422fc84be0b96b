// Feeds arbitrary bytes to the keyed-archive decoder, as a stored attribute or a file read back
// from disk would reach it: whole object graphs and single values.
#include "platform/foundation/KeyedArchiver.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)platform::foundation::KeyedArchiver::unarchiveObject(bytes);
    (void)platform::foundation::KeyedArchiver::decodeValue(bytes);
    return 0;
}
