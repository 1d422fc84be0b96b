#pragma once

#include "examples/console/ConnectionLine.h"
#include "examples/console/ConsoleCommand.h"
#include "examples/console/DemoOptions.h"
#include "examples/console/DemoScript.h"
#include "examples/console/StatusText.h"
#include "examples/console/TypedLine.h"
#include "facade/MessagingMessage.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orvanta::console {

class ConversationPrinter;
class DemoEnvironment;
class StandardErrorCapture;
class TerminalScreen;

// The console host's life: sets the library up through DemoEnvironment, shows the brand's
// conversation screen on the terminal (TerminalScreen; the library's message list printed line
// by line where the screen cannot be shown), then either reads lines from the terminal (a text
// is sent, ConsoleCommand lists the rest, /quit or end of input leaves) or runs a script (every
// expected reply must arrive in time). While the screen is drawn on a terminal, what the process
// writes to standard error is shown on its status line (StandardErrorCapture), never across it. SIGINT, SIGTERM and SIGHUP end it
// cleanly: the session is closed before the program returns; SIGWINCH lays the screen out at the
// terminal's new size.
//
// The caller blocks SIGINT, SIGTERM, SIGHUP and SIGWINCH in every thread before the library starts any
// (blockTerminationSignals() at the top of main), so only the host's input thread takes them.
class ConsoleHost {
public:
    ConsoleHost(DemoOptions options, std::ostream& out, std::ostream& err);
    ~ConsoleHost();

    // 0 when the conversation ran (in a script: every expected reply arrived), 1 otherwise.
    int run();

    static void blockTerminationSignals();

private:
    enum class Outcome { running, succeeded, failed };

    void startInputThread(bool readTerminal);
    void stopInputThread();
    void takeInput();
    void handleLine(const std::string& line);
    // The list, another brand or the reset, in the place of what is shown.
    void showInstead(const ConsoleCommand& command);
    void advanceScript();
    void sendHeldLines();
    // A /photo is being worked through the screen's menus: the lines typed after it wait for
    // its Send.
    bool photoBeforeHeldLines() const;
    void sendText(const std::string& text);
    void showScreen(bool inPlace);
    void startPhoto(const std::filesystem::path& file);
    void advancePhoto();
    void tell(std::string line, std::vector<std::string> shorter = {});
    void tell(const StatusLine& said);
    // A terminal has no browser: the address of a link the library handed to the system is shown.
    void tellOpenedLinks();
    bool takeResize();
    // How long the main loop may sleep before a step's or a photo's time runs out.
    double secondsToNextDeadline() const;
    // The number of the consumer's photos listed now, and the state of the newest.
    std::size_t consumerPhotos() const;
    std::optional<MessagingMessage::Status> newestConsumerPhotoStatus() const;

    DemoOptions options_;
    std::ostream& out_;
    std::ostream& err_;
    std::optional<DemoScript> script_;
    std::size_t nextStep_ = 0;
    double stepDeadline_ = 0;  // seconds on the steady clock
    bool settling_ = false;
    ReplyMatcher replies_;
    // The script's texts sent so far.
    std::vector<std::string> sent_;
    // Lines typed while the session was starting, or while a photo typed before them is worked.
    std::deque<std::string> held_;

    std::unique_ptr<DemoEnvironment> environment_;
    std::shared_ptr<ConversationPrinter> printer_;
    std::unique_ptr<TerminalScreen> screen_;
    ConnectionLine connectionLine_;
    // The status line's words for the last failed attempt to connect, while they may stand.
    std::string failureSaid_;
    // The library said a text's send time-out was over, this many times: the texts it gives up
    // next failed so, one each.
    int sendsTimedOut_ = 0;
    // The texts given up since the person last entered a line (by their messages' ids), which
    // the status line names together.
    std::vector<std::pair<std::uint64_t, StatusText::TextNotSent>> givenUp_;
    bool screenTried_ = false;
    bool screenShown_ = false;
    std::size_t linksTold_ = 0;
    bool inPlace_ = false;
    // Standard input is a terminal: its end is the person's Ctrl-D, not the end of a pipe's lines.
    bool inputIsTerminal_ = false;
    // A photo on its way from a file through the screen's photo menu and picker. Once its
    // preview's Send was tapped the screen is free for the next one: the console only watches
    // the transfer, until the photo is delivered or has failed.
    struct PhotoSending {
        std::filesystem::path file;
        double deadline = 0;
        double nextStep = 0;
        std::size_t consumerPhotosBefore = 0;
        bool menuOpened = false;
        bool picked = false;
        bool sent = false;
        // The conversation lists the photo: its transfer runs, however long it takes.
        bool listed = false;
        // The toolkit's count of changes when the delivery was seen: the photo is done once a
        // frame of that screen, or a later one, was drawn.
        std::optional<std::uint64_t> deliveredAt;
        bool done = false;
        bool failed = false;
    };
    std::optional<PhotoSending> photo_;
    // A /reset under way: the library's lines of its step say why it failed, and are said with
    // its outcome rather than in its place. The outcome is told once the lines the step logged
    // have arrived (they come through the main queue, after the failure).
    struct ResetStep {
        std::vector<std::string> lines;
        std::optional<std::string> failure;
    };
    std::optional<ResetStep> reset_;
    void tellResetFailure();
    bool scriptStepStarted_ = false;
    Outcome outcome_ = Outcome::running;

    // Filled by the input thread, emptied on the main thread.
    std::mutex inputMutex_;
    std::deque<std::string> lines_;
    // The keys pressed, read by read with when each read came (what came together was pressed
    // together), when the console keeps the typed line.
    struct KeysRead {
        std::string bytes;
        double at = 0;  // seconds on the steady clock
    };
    std::deque<KeysRead> keys_;
    std::size_t keyBytes_ = 0;
    // Lines written to standard error while it is captured.
    std::deque<std::string> errorLines_;
    bool inputEnded_ = false;
    std::optional<int> signal_;
    bool resized_ = false;
    std::atomic<bool> inputWaiting_{false};
    // The terminal's keys come one by one (the console keeps the typed line); else lines. Set on
    // the main thread once the screen is shown, read by the input thread at each read.
    std::atomic<bool> takingKeys_{false};

    // The line being typed at the terminal (main thread).
    TypedLine typed_;
    // The terminal's settings before the console took its keys one by one.
    struct TerminalModes;
    std::unique_ptr<TerminalModes> savedModes_;

    // Standard error while the screen is drawn on the terminal; read by the input thread, so it
    // goes after it.
    std::unique_ptr<StandardErrorCapture> errors_;
    struct InputThread;
    std::unique_ptr<InputThread> input_;
};

}  // namespace orvanta::console
