#pragma once

#include "platform/foundation/Error.h"

#include <string>
#include <string_view>

namespace platform::foundation {

// Why an archive could not be written or read; errors of the domain KeyedArchiverErrorDomain.
enum class KeyedArchiverError : long {
    MalformedArchive = 1,    // bytes that are not an archive of this format
    UnsupportedVersion = 2,  // an archive format this build cannot read
    TooLarge = 3,            // more bytes or values than the limits allow
    TooDeep = 4,             // nesting deeper than the limits allow
    UnknownClass = 5,        // a class tag that is not registered
    UnexpectedValue = 6,     // a value of another kind or class than the reader asked for
    ObjectRefused = 7,       // a registered class refused its coded fields
};

inline constexpr const char* KeyedArchiverErrorDomain = "platform.foundation.KeyedArchiver";

Error makeKeyedArchiverError(KeyedArchiverError code, std::string text);

// A class tag read from an archive, cut and cleaned for an error text.
std::string printableClassTag(std::string_view tag);

}  // namespace platform::foundation
