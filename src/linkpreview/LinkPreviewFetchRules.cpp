#include "linkpreview/LinkPreviewFetchRules.h"

namespace orvanta {

LinkPreviewFetchRules& LinkPreviewFetchRules::shared() {
    // Never destroyed: objects that go at exit may still use it.
    static LinkPreviewFetchRules& rules = *new LinkPreviewFetchRules();
    return rules;
}

}  // namespace orvanta
