#pragma once

namespace orvanta {

// Link previews left half-built (a message still "LOADING" its boards, an item still
// "DOWNLOADING" its picture) are marked "FAILED" when the screen is about to appear, in the
// whole store, so their cells stop waiting for work that no longer runs. The store finds them
// through its indexes on the two states. Main queue only.
class ConversationLinkPreviewRecovery {
public:
    void handleLoadingStructuredContentMessages();
    void handleDownloadingStructuredContentCustomItems();
};

}  // namespace orvanta
