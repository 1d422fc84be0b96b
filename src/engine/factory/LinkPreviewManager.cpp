/*
 * Passes each board request to the installed responder or, when there is none, answers it with a
 * failure.
 */
#include "engine/factory/LinkPreviewManager.h"

#include "foundation/utilities/Utils.h"
#include "platform/dispatch/Queue.h"

namespace orvanta {

LinkPreviewManager& LinkPreviewManager::instance() {
    static LinkPreviewManager manager;
    return manager;
}

void LinkPreviewManager::getMessageBoards(const std::string& url, BoardsReady completion, BoardsFailed failure) {
    if (responder_) {
        responder_(url, std::move(completion), std::move(failure));
        return;
    }
    // On this path the failure is queued, so it does not run inside the caller's own call; an
    // empty callback is skipped.
    platform::dispatch::Queue::main().async([failure = std::move(failure)] {
        if (failure) {
            failure(Utils::createError("LinkPreviewManager", NOT_AVAILABLE_CODE,
                                       std::string("Link previews are not available")));
        }
    });
}

}  // namespace orvanta
