#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/KeyedArchiverError.h"
#include "platform/foundation/KeyedArchiverLimits.h"

#include <optional>
#include <string>

namespace platform::foundation {

class KeyedArchiverRegistry;

// What one archiving or unarchiving run shares between its nested coders: the allow-list,
// the limits and the first error (later ones add nothing).
struct KeyedArchiverState {
    const KeyedArchiverRegistry& registry;
    KeyedArchiverLimits limits;
    std::optional<Error> error;

    void fail(KeyedArchiverError code, std::string text) {
        if (!error) error = makeKeyedArchiverError(code, std::move(text));
    }
    void fail(Error value) {
        if (!error) error = std::move(value);
    }
    bool failed() const { return error.has_value(); }
};

}  // namespace platform::foundation
