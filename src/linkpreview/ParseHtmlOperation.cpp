/*
 * Runs one page fetch and tag parse inside a queued operation, all within start(). The fetched
 * body goes to the parser, and success or failure then passes through deliver(), which finishes
 * the operation and calls back in one step. Cancelling works from two sides: the fetch polls for
 * it while it runs, and clearOperationOnCancel() empties the shared callbacks_.
 */
#include "linkpreview/ParseHtmlOperation.h"

#include "foundation/logging/LogsManager.h"
#include "foundation/settings/CoreSettings.h"
#include "foundation/utilities/Utils.h"
#include "linkpreview/MetaTagParser.h"
#include "linkpreview/PageFetcher.h"
#include "linkpreview/PreviewURL.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Utf8.h"
#include "session/support/DescriptionText.h"

namespace orvanta {

using platform::foundation::Error;

ParseHtmlOperation::ParseHtmlOperation(std::string url, std::vector<OGTag> tagsToParse, LinkPreviewTagType tagsType,
                                       Completion completion, Failure failure)
    : url(std::move(url)),
      tagsToParse(std::move(tagsToParse)),
      tagsType(tagsType),
      rules_(LinkPreviewFetchRules::shared()),
      useNonOGTags_(CoreSettings::shared().useNonOGTagsForLinkPreview),
      callbacks_(std::move(completion), std::move(failure)) {}

std::string ParseHtmlOperation::fetchURL() const {
    if (PreviewURL::scheme(url)) return url;
    return "http://" + url;
}

void ParseHtmlOperation::start() {
    QVOperation::start();
    if (isCancelled()) {
        QVLOG_DEBUG("ParseHtmlOperation can't start because its already cancelled");
        finishOperation();
        return;
    }
    QVLOG_TRACE("Started operation");

    // The poll holds only a weak pointer, so it does not keep the operation alive; once the
    // operation is gone, the poll answers as if cancelled.
    std::weak_ptr<ParseHtmlOperation> weakSelf = std::static_pointer_cast<ParseHtmlOperation>(shared_from_this());
    const auto fetched = PageFetcher::fetch(fetchURL(), PageFetcher::Purpose::page, rules_, [weakSelf] {
        auto self = weakSelf.lock();
        return !self || self->isCancelled();
    });
    std::optional<std::string> html = fetched.body;
    // A body that is not valid UTF-8 is dropped here and ends as NO_HTML_CODE, like a failed
    // fetch. An empty body passes and is left to the parser.
    if (html && !platform::foundation::isValidUtf8(*html)) html.reset();
    if (!html) {
        QVLOG_WARNING("failed to get html of url: " + DescriptionText::urlForLog(url) + " (" + fetched.failure + ")");
        invokeFailure(Utils::createError("ParseHtmlOperation", NO_HTML_CODE,
                                         std::string("Failed to get the header of the html")));
        return;
    }
    // url goes in as given, without the prefix fetchURL() may add, next to the address reached
    // after redirects.
    auto parsed = MetaTagParser::parse(url, fetched.finalURL, *html, tagsToParse, useNonOGTags_);
    // An empty map counts as a failure, so completion receives at least one value.
    if (!parsed || parsed->empty()) {
        invokeFailure(Utils::createError("ParseHtmlOperation", PARSE_FAILED_CODE,
                                         std::string("Failed to parse data of html")));
        return;
    }
    invokeCompletion(std::move(*parsed));
}

void ParseHtmlOperation::clearOperationOnCancel() {
    callbacks_.clear();
}

void ParseHtmlOperation::invokeCompletion(ParsedPage htmlData) {
    deliver([htmlData = std::move(htmlData)](const Completion& completion, const Failure&) {
        if (completion) completion(htmlData);
    });
}

void ParseHtmlOperation::invokeFailure(Error error) {
    deliver([error = std::move(error)](const Completion&, const Failure& failure) {
        if (failure) failure(error);
    });
}

void ParseHtmlOperation::deliver(std::function<void(const Completion&, const Failure&)> outcome) {
    // The callbacks are taken when this block runs, not when it is queued, so a cancel in between
    // can still clear them. That is why both outcomes test their function before calling it.
    finishOnMain([this, outcome = std::move(outcome)] {
        const auto taken = callbacks_.take();
        outcome(taken.completion, taken.failure);
    });
}

}  // namespace orvanta
