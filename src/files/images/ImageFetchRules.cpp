#include "files/images/ImageFetchRules.h"

namespace orvanta {

ImageFetchRules& ImageFetchRules::shared() {
    // Never destroyed: objects that go at exit may still use it.
    static ImageFetchRules& rules = *new ImageFetchRules();
    return rules;
}

}  // namespace orvanta
