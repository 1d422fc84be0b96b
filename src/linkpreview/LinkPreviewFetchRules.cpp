#include "linkpreview/LinkPreviewFetchRules.h"

namespace orvanta {

LinkPreviewFetchRules& LinkPreviewFetchRules::shared() {
    static LinkPreviewFetchRules rules;
    return rules;
}

}  // namespace orvanta
