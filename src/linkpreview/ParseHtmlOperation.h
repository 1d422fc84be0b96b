#pragma once

#include "foundation/operations/OperationCallbacks.h"
#include "foundation/operations/QVOperation.h"
#include "linkpreview/LinkPreviewFetchRules.h"
#include "linkpreview/OGTag.h"
#include "linkpreview/ParsedPage.h"
#include "platform/foundation/Error.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// Fetches one page and reads its meta tags (see MetaTagParser) on the queue's worker thread,
// then hands the values to completion, or error 6768 (page not read) or 6767 (nothing to
// parse) to failure, on the main queue. A cancelled operation reports nothing.
class ParseHtmlOperation final : public QVOperation {
public:
    using Completion = std::function<void(const std::optional<ParsedPage>&)>;
    using Failure = std::function<void(const std::optional<platform::foundation::Error>&)>;

    static constexpr long PARSE_FAILED_CODE = 6767;
    static constexpr long NO_HTML_CODE = 6768;

    // Reads the link-preview settings here, on the main queue.
    ParseHtmlOperation(std::string url, std::vector<OGTag> tagsToParse, LinkPreviewTagType tagsType,
                       Completion completion, Failure failure);

    void start() override;
    void clearOperationOnCancel() override;

    const std::string url;
    const std::vector<OGTag> tagsToParse;
    const LinkPreviewTagType tagsType;

private:
    // The address that is fetched: the given one, or "http://" before one without a scheme.
    std::string fetchURL() const;
    void invokeCompletion(ParsedPage htmlData);
    void invokeFailure(platform::foundation::Error error);
    void deliver(std::function<void(const Completion&, const Failure&)> outcome);

    const LinkPreviewFetchRules rules_;
    const bool useNonOGTags_;
    OperationCallbacks<Completion, Failure> callbacks_;
};

}  // namespace orvanta
