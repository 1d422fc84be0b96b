#pragma once

#include <string>
#include <vector>

namespace orvanta::console {

// A line for the status line: the whole sentence, then shorter forms of it, in the order the
// screen tries them. The last form of each fits 40 columns whole with what matters first (what
// failed, and when the library tries again), whatever a name in it (a file, a brand, a reason
// from the library) makes of the longer ones.
struct StatusLine {
    std::string line;
    std::vector<std::string> shorter;
};

// Every sentence the console itself puts on its status line, in one place so that each one's
// forms can be held to the narrowest terminal together. Main thread.
namespace StatusText {

// The start's hint, shown as the screen takes the terminal.
StatusLine startHint();
StatusLine helpNote();

// The session.
// reason: the library's few words; retryAt: a local time to the second; wait: seconds.
StatusLine connectionFailed(const std::string& reason, const std::string& retryAt, long wait);
// What lasts while the connection is down (none when nothing is down).
StatusLine offline(const std::string& reason, const std::string& retryAt);
StatusLine offlineConnecting(const std::string& reason);
// A line of the library's error log or of standard error, already reason first.
StatusLine libraryError(const std::string& reasonFirst);

// What the library told the host.
StatusLine photoSharing(bool enabled);
StatusLine answerExpectedBy(const std::string& time);
StatusLine conversationClosed(bool byAgent);
StatusLine linkRefused(const std::string& scheme);
StatusLine offHours(bool offHours);
StatusLine linkOpened(const std::string& url);

// Commands.
StatusLine commandInvalid(const std::string& why, const std::vector<std::string>& shorter);
StatusLine tapped(const std::string& title);
StatusLine cannotTap(const std::string& title, int number);
StatusLine nothingNumbered(int number);
StatusLine camera();
StatusLine photoLibraryRefused();
StatusLine photoLibrary();
StatusLine noListToScroll();
StatusLine listShown();
StatusLine noList();
StatusLine brandShown(const std::string& brandId);
StatusLine noConversationScreen();
StatusLine resetting();
StatusLine resetDone();
// why: the library's failure; cause: what went wrong, in a few words (the last of why when the
// library said nothing more).
StatusLine resetFailed(const std::string& why, const std::string& cause);

// Photos.
StatusLine photoOnItsWay();
StatusLine noPictureFile(const std::string& path);
StatusLine sendingPhoto(const std::string& file);
StatusLine photoDelivered(const std::string& file);
StatusLine photoInOtherConversation(const std::string& file);
// why: what the console saw; brief: the same in a few words.
StatusLine photoNotSent(const std::string& file, const std::string& why, const std::string& brief);
// The library marked it failed: its mark offers to send it again.
StatusLine photoTransferFailed(const std::string& file);

// Texts. why: what became of it; brief: the same in a word or two. The narrowest form names the
// text by as much of it as fits.
StatusLine textNotSent(const std::string& text, const std::string& why, const std::string& brief);
struct TextNotSent {
    std::string text;
    std::string why;
    std::string brief;
};
// Texts given up together: one is said as textNotSent says it; more are each named with why in a
// word or two, and the narrower forms say how many were not sent.
StatusLine textsNotSent(const std::vector<TextNotSent>& texts);

}  // namespace StatusText

}  // namespace orvanta::console
