#include "persistence/services/HTMLParsedResponse.h"

namespace orvanta {

int HTMLParsedResponse::numberOfNonNil() const {
    return (title ? 1 : 0) + (description ? 1 : 0) + (imageURL ? 1 : 0);
}

}  // namespace orvanta
