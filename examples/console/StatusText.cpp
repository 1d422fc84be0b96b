/*
 * Builds status lines as plain values, each a full sentence with, mostly, shorter forms after it
 * from longest to shortest. Nothing here draws or measures the screen at run time: the functions
 * keep no state and only join their arguments to fixed words. Arguments of unbounded length, such
 * as a path, a reason or a title, tend to leave the forms first, so that the last one stays short.
 * Where a cut text is still worth showing, its room is worked out from
 * TerminalScreen::MinimumColumns, in cells as TerminalCanvas counts them.
 */
#include "examples/console/StatusText.h"

#include "examples/console/TerminalCanvas.h"
#include "examples/console/TerminalScreen.h"

#include <algorithm>

namespace orvanta::console::StatusText {

StatusLine startHint() {
    // On a narrow terminal what to ask for comes first.
    return {"Type and press Enter to send; /help lists the commands. Ask for a photo, a card or a link.",
            {"Ask for a photo, a card or a link; /help lists the commands", "Ask for a photo, card or link; /help"}};
}

StatusLine helpNote() { return {"the commands; the next key closes them"}; }

// The seconds go first, since retryAt tells the same moment, then the words "Connection failed",
// which the reason implies. Only the last form is free of the reason, so only its length is
// independent of it.
StatusLine connectionFailed(const std::string& reason, const std::string& retryAt, long wait) {
    // A reason from the library may be long (an unnamed error's own words): the last form still
    // says that it failed and when it tries again.
    return {"Connection failed: " + reason + "; trying again at " + retryAt + " (in " + std::to_string(wait) + " s).",
            {"Connection failed: " + reason + "; trying again at " + retryAt, reason + "; trying again at " + retryAt,
             reason + "; retry at " + retryAt, reason + "; retry " + retryAt, "Connection failed; retry at " + retryAt}};
}

StatusLine offline(const std::string& reason, const std::string& retryAt) {
    // With no time to name, the line says nothing of another try. The reason may be long, so the
    // short form is the bare word.
    if (retryAt.empty()) return {"Offline: " + reason, {"Offline"}};
    return {"Offline: " + reason + "; trying again at " + retryAt,
            {"Offline: " + reason + "; again at " + retryAt, reason + "; retry at " + retryAt,
             reason + "; retry " + retryAt, "Offline; retry at " + retryAt}};
}

StatusLine offlineConnecting(const std::string& reason) {
    return {"Offline: " + reason + "; connecting again...",
            {reason + "; connecting again...", reason + "; connecting...", "Offline; connecting again..."}};
}

// Takes "why (what)" or a plain reason and marks it with "! ". A plain reason gets no shorter
// form.
StatusLine libraryError(const std::string& reasonFirst) {
    // "why (what)": where the whole does not fit, why and the start of what failed, so that the
    // line still says what it was (a cause alone reads as the last failure said); why alone
    // when it leaves no room for that.
    const auto aside = reasonFirst.find(" (");
    if (aside == std::string::npos) return {"! " + reasonFirst};
    // The split is at the first " (", and one closing parenthesis at most is taken off the end, so
    // "a (b (c))" gives "! a" and "b (c)".
    const std::string why = "! " + reasonFirst.substr(0, aside);
    std::string what = reasonFirst.substr(aside + 2);
    if (!what.empty() && what.back() == ')') what.pop_back();
    // The narrowest status line's cells, less " (" and ")".
    const int room = TerminalScreen::MinimumColumns - 1 - TerminalCanvas::length(why) - 3;
    // Fewer than 8 cells would show too little of what failed. Were the minimum 40 columns, "!
    // timed out" takes 11 cells and leaves 40 - 1 - 11 - 3 = 25 for it; a why of 29 cells or more,
    // its mark included, would stand alone.
    if (room < 8) return {"! " + reasonFirst, {why}};
    return {"! " + reasonFirst, {why + " (" + TerminalCanvas::fitted(what, room) + ")", why}};
}

StatusLine photoSharing(bool enabled) {
    if (enabled) return {"The brand's account allows sharing photos.", {"Photo sharing is on for this brand"}};
    return {"The brand's account does not allow sharing photos.", {"Photo sharing is off for this brand"}};
}

// There is no shorter form, so time has to be brief: 25 cells come before it and a full stop after
// it.
StatusLine answerExpectedBy(const std::string& time) { return {"An answer is expected by " + time + "."}; }

// That the agent closed it is kept in each form when byAgent is set, as is the hint that sending
// reopens the conversation.
StatusLine conversationClosed(bool byAgent) {
    if (byAgent) {
        return {"The conversation was closed by the agent; the next line you send opens a new one.",
                {"Conversation closed by the agent; send to reopen", "Closed by the agent; send to reopen"}};
    }
    return {"The conversation was closed; the next line you send opens a new one.",
            {"Conversation closed; send to reopen"}};
}

// scheme comes without its colon, which is added here: "ftp" gives "ftp: links". The last form
// omits it, as a scheme may be long.
StatusLine linkRefused(const std::string& scheme) {
    return {"The console opens no " + scheme + ": links; a host decides.",
            {"The console opens no " + scheme + ": links", "Not opened: " + scheme + ": link", "Link not opened"}};
}

StatusLine offHours(bool offHours) {
    if (offHours) {
        return {"The brand is outside its working hours; an agent answers when they begin.",
                {"Outside working hours; an agent answers later", "Off hours: an agent answers later"}};
    }
    return {"The brand is within its working hours again.", {"Within working hours again"}};
}

StatusLine linkOpened(const std::string& url) {
    return {"Opened " + url + " (a host would show it in a browser or the app for it).",
            {"Opened " + url, "Opened a link (no browser here)"}};
}

// The forms pass through unchanged, so the caller has to order them and keep the last one short.
StatusLine commandInvalid(const std::string& why, const std::vector<std::string>& shorter) { return {why, shorter}; }

StatusLine tapped(const std::string& title) { return {"tapped " + title, {"tapped the button"}}; }

// A title can be any length; the short form names the target by its number, as "[3]", which the
// screen shows beside it.
StatusLine cannotTap(const std::string& title, int number) {
    return {title + " cannot be tapped now", {"[" + std::to_string(number) + "] cannot be tapped now"}};
}

StatusLine nothingNumbered(int number) {
    const std::string n = std::to_string(number);
    return {"no button or link is drawn with the number " + n, {"nothing is drawn with the number " + n, "nothing drawn as [" + n + "]"}};
}

StatusLine camera() {
    return {"Camera: a terminal has no camera; /photo PATH sends the picture in a file",
            {"No camera here; /photo PATH sends one"}};
}

StatusLine photoLibraryRefused() {
    // The screen drops the choice without a word: the person hears it here.
    return {"Photo library: access to the photos was refused, so no photo can be shared",
            {"Photo access refused: no photo sharing"}};
}

StatusLine photoLibrary() {
    return {"Photo library: a terminal shows no photos; /photo PATH sends the picture in a file",
            {"No photos here; /photo PATH sends one"}};
}

StatusLine noListToScroll() { return {"no list to scroll"}; }

StatusLine listShown() {
    return {"the list of conversations (/brand ID goes back to a conversation)", {"Conversation list; /brand ID goes back"}};
}

StatusLine noList() { return {"the library shows no conversation list yet", {"No conversation list yet"}}; }

StatusLine brandShown(const std::string& brandId) {
    return {"the conversation with " + brandId, {"The conversation with the brand asked"}};
}

StatusLine noConversationScreen() {
    return {"the Messaging object showed no conversation screen", {"No conversation screen was shown"}};
}

StatusLine resetting() { return {"resetting..."}; }

StatusLine resetDone() {
    return {"the library forgot this consumer's conversations", {"Reset: conversations forgotten"}};
}

// The cause leads, and why follows in parentheses only when it differs: cause "no network" with
// why "timed out" gives "The reset failed: no network (timed out)", while two equal texts are said
// once. An empty cause leaves why alone, and the short form then drops even that.
StatusLine resetFailed(const std::string& why, const std::string& cause) {
    if (cause.empty()) return {"The reset failed: " + why, {"The reset failed"}};
    const std::string line = "The reset failed: " + cause + (why == cause ? "" : " (" + why + ")");
    return {line, {"The reset failed: " + cause, "Reset failed: " + cause, "The reset failed"}};
}

StatusLine photoOnItsWay() { return {"a photo is already on its way"}; }

// The path is dropped whole rather than cut, so the short form has a fixed length.
StatusLine noPictureFile(const std::string& path) {
    return {"no picture file at " + path, {"No picture file at that path"}};
}

StatusLine sendingPhoto(const std::string& file) { return {"sending the photo " + file + "...", {"sending the photo..."}}; }

StatusLine photoDelivered(const std::string& file) {
    return {"the photo " + file + " was delivered", {"the photo was delivered"}};
}

StatusLine photoInOtherConversation(const std::string& file) {
    return {"the photo " + file + " went to the conversation on the screen",
            {"the photo went to the conversation on the screen", "Photo sent in the conversation shown"}};
}

// An empty file is allowed and reads "the photo". The last form takes brief in place of why, so it
// is as short as the caller makes brief.
StatusLine photoNotSent(const std::string& file, const std::string& why, const std::string& brief) {
    const std::string named = file.empty() ? "the photo" : "the photo " + file;
    return {named + " was not sent: " + why, {"the photo was not sent: " + why, "Photo not sent: " + brief}};
}

StatusLine photoTransferFailed(const std::string& file) {
    const std::string why = "its transfer failed; /tap its mark to try again";
    return {"the photo " + file + " was not sent: " + why,
            {"the photo was not sent: " + why, "Photo not sent; /tap its mark to retry", "Photo not sent: transfer failed"}};
}

// The last form gives the text whatever the brief leaves over. Were the minimum 40 columns, the
// brief "offline" makes a head of 20 cells, and 40 - 1 - 20 - 2 = 17 remain for the text. A long
// brief could bring this to zero or below, hence the floor of 1.
StatusLine textNotSent(const std::string& text, const std::string& why, const std::string& brief) {
    const std::string quoted = "\"" + text + "\"";
    const std::string head = "Not sent (" + brief + "): ";
    // The narrowest status line's cells, less the quotes.
    const int room = std::max(1, TerminalScreen::MinimumColumns - 1 - TerminalCanvas::length(head) - 2);
    return {"The text " + quoted + " was not sent: " + why + "; /tap its mark to send it again",
            {"The text " + quoted + " was not sent: " + why, "Not sent: " + quoted + " (" + why + ")",
             head + "\"" + TerminalCanvas::fitted(text, room) + "\""}};
}

StatusLine textsNotSent(const std::vector<TextNotSent>& texts) {
    // An empty list gives an empty line with no forms, which the caller has to expect. Past the
    // next check there are at least two texts, so the plural wording holds.
    if (texts.empty()) return {};
    if (texts.size() == 1) return textNotSent(texts.front().text, texts.front().why, texts.front().brief);
    std::vector<std::string> briefs;
    for (const auto& each : texts) {
        // Each brief is kept once, in the order first met, so the narrow forms don't repeat a
        // reason shared by several texts.
        if (std::find(briefs.begin(), briefs.end(), each.brief) == briefs.end()) briefs.push_back(each.brief);
    }
    // One why for them all is said once; else each text says its own.
    const bool alike = briefs.size() == 1;
    // named goes into the wide forms and carries each brief when they differ; quoted holds the
    // texts alone, for the form that puts the reasons in front.
    std::string named;
    std::string quoted;
    for (const auto& each : texts) {
        // Testing named for the separator works even when a text is empty, since its quotes
        // already make named non-empty.
        if (!named.empty()) {
            named += ", ";
            quoted += ", ";
        }
        named += "\"" + each.text + "\"" + (alike ? "" : " (" + each.brief + ")");
        quoted += "\"" + each.text + "\"";
    }
    std::string whys;
    for (const auto& brief : briefs) whys += (whys.empty() ? "" : ", ") + brief;
    const std::string count = std::to_string(texts.size()) + " texts";
    // Two texts "a" and "b", both "offline", give: 2 texts were not sent (offline): "a", "b". With
    // "offline" and "refused" they give: 2 texts were not sent: "a" (offline), "b" (refused). The
    // last form is the count alone, as the joined reasons can grow with the list.
    const std::string said = count + " were not sent" + (alike ? " (" + briefs.front() + ")" : "") + ": " + named;
    return {said + "; /tap their marks to send them again",
            {said, count + " not sent (" + whys + "): " + quoted, count + " not sent (" + whys + ")", count + " not sent"}};
}

}  // namespace orvanta::console::StatusText
