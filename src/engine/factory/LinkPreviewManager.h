#pragma once

#include "platform/foundation/Error.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

class QVCustomBoardEntity;

// The link-preview boards of a page, as the message factory asks for them. Fetching and parsing
// pages is not part of this build: every request reports failure, later on the main queue.
class LinkPreviewManager {
public:
    using Boards = std::vector<std::shared_ptr<QVCustomBoardEntity>>;
    using BoardsReady = std::function<void(const Boards&)>;
    using BoardsFailed = std::function<void(const std::optional<platform::foundation::Error>&)>;

    static constexpr long NOT_AVAILABLE_CODE = 1;

    static LinkPreviewManager& instance();

    void getMessageBoards(const std::string& url, BoardsReady completion, BoardsFailed failure);

    // Tests stand in for the page fetch: the responder gets every request instead.
    using Responder = std::function<void(const std::string& url, BoardsReady, BoardsFailed)>;
    void setResponderForTesting(Responder responder) { responder_ = std::move(responder); }

private:
    LinkPreviewManager() = default;

    Responder responder_;
};

}  // namespace orvanta
