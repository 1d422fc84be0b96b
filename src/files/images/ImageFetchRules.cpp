#include "files/images/ImageFetchRules.h"

namespace orvanta {

ImageFetchRules& ImageFetchRules::shared() {
    static ImageFetchRules rules;
    return rules;
}

}  // namespace orvanta
