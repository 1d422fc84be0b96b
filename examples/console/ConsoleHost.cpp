#include "examples/console/ConsoleHost.h"

#include "examples/console/ConversationPrinter.h"
#include "examples/console/DemoEnvironment.h"
#include "examples/console/ScreenActions.h"
#include "examples/console/StandardErrorCapture.h"
#include "examples/console/StatusText.h"
#include "examples/console/TerminalScreen.h"

#include "facade/MessagingHost.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/app/RenderPass.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>
#include <utility>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

namespace orvanta::console {

namespace {

constexpr double ClosePatience = 10.0;  // seconds for the session to close its stream on the way out
constexpr double PhotoPatience = 10.0;  // seconds for the screen to offer its photo picker
constexpr double PhotoStepPause = 0.4;  // seconds for a menu to open before the next tap

// Where the conversation's lines go while the screen is drawn instead.
class NullBuffer final : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};
NullBuffer nullBuffer;
std::ostream nullStream(&nullBuffer);

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The termination signals and the terminal's change of size: the input thread takes them all.
sigset_t inputSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    sigaddset(&signals, SIGWINCH);
    return signals;
}

// A library's line as a person reads it: the description of an object ("(<Type: 0x55...> error
// 3.)", "<Type: 0x55...>") says nothing to them.
std::string withoutObjectDescriptions(std::string text) {
    for (auto at = text.find('<'); at != std::string::npos; at = text.find('<', at)) {
        const auto end = text.find('>', at);
        if (end == std::string::npos) break;
        if (text.find(": 0x", at) >= end) {
            ++at;
            continue;
        }
        auto from = at;
        auto to = end + 1;
        if (from > 0 && text[from - 1] == '(') {
            if (const auto close = text.find(')', to); close != std::string::npos) {
                --from;
                to = close + 1;
            }
        }
        while (from > 0 && text[from - 1] == ' ') --from;
        text.erase(from, to - from);
        at = from;
    }
    return text;
}

// A report whose reason comes last ("what failed: how: why", as errors are chained) with its
// reason first, so that a status line cut to the terminal's width keeps it.
std::string reasonFirst(const std::string& text) {
    const auto at = text.rfind(": ");
    if (at == std::string::npos || at + 2 >= text.size()) return text;
    return text.substr(at + 2) + " (" + text.substr(0, at) + ")";
}

// The longest the main loop sleeps with nothing to wait for.
constexpr double IdlePatience = 5.0;

// The lines written to standard error that wait for the main loop: the status line shows the
// last one, so a burst keeps only its end.
constexpr std::size_t ErrorLinesKept = 64;

}  // namespace

// Waits on the terminal, the termination signals and a stop request, and hands what came to the
// main run loop.
struct ConsoleHost::InputThread {
    int signalFd = -1;
    int stopFd = -1;
    std::thread thread;

    ~InputThread() {
        if (signalFd >= 0) ::close(signalFd);
        if (stopFd >= 0) ::close(stopFd);
    }
};

// The terminal's settings to put back on the way out.
struct ConsoleHost::TerminalModes {
    termios saved{};

    // Keys come one by one and are not echoed: the console draws the typed line itself. Ctrl-C
    // still interrupts.
    static std::unique_ptr<TerminalModes> takeKeys() {
        auto modes = std::make_unique<TerminalModes>();
        if (::tcgetattr(STDIN_FILENO, &modes->saved) != 0) return nullptr;
        termios keys = modes->saved;
        keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        if (::tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0) return nullptr;
        return modes;
    }
    ~TerminalModes() { ::tcsetattr(STDIN_FILENO, TCSANOW, &saved); }
};

void ConsoleHost::blockTerminationSignals() {
    const sigset_t signals = inputSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

ConsoleHost::ConsoleHost(DemoOptions options, std::ostream& out, std::ostream& err)
    : options_(std::move(options)), out_(out), err_(err) {}

ConsoleHost::~ConsoleHost() {
    // savedModes_ puts the terminal's settings back as the members go: after input_, before the
    // screen and the library, which are declared before it.
    stopInputThread();
}

void ConsoleHost::startInputThread(bool readTerminal) {
    // Standard error is taken off the terminal once the screen is drawn there.
    if (readTerminal && inPlace_ && ::isatty(STDERR_FILENO)) errors_ = StandardErrorCapture::make();
    input_ = std::make_unique<InputThread>();
    const sigset_t signals = inputSignals();
    input_->signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    input_->stopFd = ::eventfd(0, EFD_CLOEXEC);
    const int errorFd = errors_ ? errors_->readFd() : -1;
    input_->thread = std::thread([this, readTerminal, errorFd, signalFd = input_->signalFd, stopFd = input_->stopFd] {
        std::string pending;
        std::string errorPending;
        bool terminalOpen = readTerminal;
        bool errorsOpen = errorFd >= 0;
        for (;;) {
            pollfd fds[4] = {{stopFd, POLLIN, 0},
                             {signalFd, POLLIN, 0},
                             {terminalOpen ? 0 : -1, POLLIN, 0},
                             {errorsOpen ? errorFd : -1, POLLIN, 0}};
            if (::poll(fds, 4, -1) < 0) continue;
            if (fds[0].revents) return;
            bool changed = false;
            if (fds[1].revents & POLLIN) {
                signalfd_siginfo info{};
                if (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                    std::lock_guard lock(inputMutex_);
                    if (info.ssi_signo == SIGWINCH) {
                        resized_ = true;
                    } else {
                        signal_ = static_cast<int>(info.ssi_signo);
                    }
                    changed = true;
                }
            }
            if (fds[2].revents) {
                char buffer[4096];
                const ssize_t n = ::read(0, buffer, sizeof buffer);
                std::lock_guard lock(inputMutex_);
                if (n <= 0) {
                    terminalOpen = false;
                    if (!pending.empty()) lines_.push_back(std::move(pending));
                    pending.clear();
                    inputEnded_ = true;
                } else if (takingKeys_) {
                    const double at = steadySeconds();
                    // A line begun before the keys came one by one starts the typed line.
                    if (!pending.empty()) {
                        keyBytes_ += pending.size();
                        keys_.push_back({std::exchange(pending, {}), at});
                    }
                    if (keyBytes_ < 65536) {
                        keyBytes_ += static_cast<std::size_t>(n);
                        keys_.push_back({std::string(buffer, static_cast<std::size_t>(n)), at});
                    }
                } else {
                    for (ssize_t i = 0; i < n; ++i) {
                        if (buffer[i] == '\n') {
                            lines_.push_back(std::move(pending));
                            pending.clear();
                        } else if (pending.size() < 16384) {
                            pending += buffer[i];
                        }
                    }
                }
                changed = true;
            }
            if (fds[3].revents) {
                char buffer[4096];
                const ssize_t n = ::read(errorFd, buffer, sizeof buffer);
                std::lock_guard lock(inputMutex_);
                if (n <= 0) {
                    errorsOpen = false;
                } else {
                    for (ssize_t i = 0; i < n; ++i) {
                        if (buffer[i] == '\n') {
                            errorLines_.push_back(std::exchange(errorPending, {}));
                            if (errorLines_.size() > ErrorLinesKept) errorLines_.pop_front();
                            changed = true;
                        } else if (errorPending.size() < 16384) {
                            errorPending += buffer[i];
                        }
                    }
                }
            }
            if (changed) MessagingHost::wakeMainLoop();
        }
    });
}

void ConsoleHost::stopInputThread() {
    if (!input_) return;
    const std::uint64_t one = 1;
    if (::write(input_->stopFd, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
        // The thread cannot be told: it ends with the process.
        input_->thread.detach();
    } else if (input_->thread.joinable()) {
        input_->thread.join();
    }
    input_.reset();
}

int ConsoleHost::run() {
    if (options_.scriptFile) {
        auto parsed = DemoScript::load(*options_.scriptFile);
        if (parsed.error) {
            err_ << "orvanta_console: " << options_.scriptFile->string() << ": " << *parsed.error << '\n';
            return 2;
        }
        script_ = std::move(parsed.script);
    }

    // On a terminal the screen is drawn in place; a script's run (or a pipe) gets each frame.
    const bool inPlace = !script_ && ::isatty(STDOUT_FILENO) && ::isatty(STDIN_FILENO);
    inPlace_ = inPlace;
    inputIsTerminal_ = ::isatty(STDIN_FILENO);
    const auto [startColumns, startRows] = inPlace ? TerminalScreen::terminalSize() : std::pair{options_.columns, options_.rows};
    screen_ = std::make_unique<TerminalScreen>(out_, inPlace, startColumns, startRows);
    printer_ = std::make_shared<ConversationPrinter>(out_);
    printer_->replyShown = [this](const std::string& text) { replies_.replyArrived(text); };
    DemoEnvironment::Events events;
    std::weak_ptr<ConversationPrinter> printer = printer_;
    events.connectionStateChanged = [this, printer](ConnectionState state) {
        connectionLine_.stateChanged(state);
        // The failure's words said when the library would try again: once it tries (or is
        // connected) they are old news, and the line says what the connection does now.
        const bool moving = state == ConnectionState::connecting || state == ConnectionState::connectingSilently ||
                            state == ConnectionState::stillConnecting || state == ConnectionState::connected ||
                            state == ConnectionState::closed;
        if (moving && !failureSaid_.empty()) {
            if (screen_->status() == failureSaid_) screen_->setStatus("");
            failureSaid_.clear();
        }
        screen_->setLasting(connectionLine_.forms());
        if (auto shown = printer.lock()) shown->connectionStateChanged(state);
    };
    events.connectionFailed = [this](const std::string& reason, const std::string& retryAt) {
        // The notice of the failure came just before: the words on the status line are its.
        failureSaid_ = inPlace_ && screenShown_ ? screen_->status() : std::string();
        connectionLine_.failed(reason, retryAt);
        screen_->setLasting(connectionLine_.forms());
    };
    events.agentTyping = [printer](bool composing) {
        if (auto shown = printer.lock()) shown->agentTyping(composing);
    };
    events.notice = [this, printer](const StatusLine& text) {
        // On the terminal's screen the notices (a failed connection's reason, a closed
        // conversation) are read on the status line.
        if (inPlace_ && screenShown_ && outcome_ == Outcome::running) screen_->setStatus(text.line, text.shorter);
        if (auto shown = printer.lock()) shown->notice(text.line);
    };
    events.diagnostic = [this](const std::string& text) {
        // A line of a reset's step is its failure's cause, told with it.
        if (reset_) reset_->lines.push_back(text);
        if (inPlace_ && screenShown_) {
            if (reset_) return;
            // A text given up is told by its words and why (messageNotSent), not by the
            // library's description of the error or of the message.
            // Given up unanswered: before it could go (its time had passed), or at the end of
            // its tries (a back end that answered none of them in time).
            if (text.find("Could not send a message - sending timeout") != std::string::npos ||
                text.find("message publish error! NSURLErrorDomain -1001 ") != std::string::npos) {
                ++sendsTimedOut_;
                return;
            }
            if (text.find("MessagingError") != std::string::npos && text.find("Code=9990") != std::string::npos) return;
            // On the terminal's screen an error is a line of the frame, never written across it;
            // once the person has chosen to leave, what the closing session reports is no news.
            if (outcome_ == Outcome::running) {
                auto line = StatusText::libraryError(reasonFirst(withoutObjectDescriptions(text)));
                screen_->setStatus(std::move(line.line), std::move(line.shorter));
            }
            return;
        }
        err_ << "orvanta_console: " << text << '\n';
        err_.flush();
    };
    events.connectionErrorLogged = [this](const std::string& text) {
        // On the terminal's screen the failure's notice, with when the library tries again, keeps
        // the status line; the error line would say less in its place.
        if (inPlace_ && screenShown_) return;
        err_ << "orvanta_console: " << text << '\n';
        err_.flush();
    };
    events.messageNotSent = [this](const std::string& eventID, const std::string& description) {
        const bool timedOut = sendsTimedOut_ > 0;
        if (timedOut) --sendsTimedOut_;
        if (!inPlace_ || !screenShown_ || outcome_ != Outcome::running) return;
        std::optional<MessagingMessage> given;
        if (!eventID.empty()) {
            for (const auto& message : environment_->messages()) {
                if (message.eventID == eventID) given = message;
            }
        }
        // A message the list does not show (a blank text is never listed) is told by the error.
        if (!given) {
            tell(StatusText::libraryError(description));
            return;
        }
        // A photo's own line says what became of it.
        if (given->kind != MessagingMessage::Kind::text) return;
        // Until the person does something more, the texts given up are said together: one given
        // up in the same turn as another, or while other words took the status line, joins
        // those said before rather than taking their place.
        // A text given up again is one text, said with its last why.
        const auto why = timedOut ? StatusText::TextNotSent{given->text, "the service did not answer in time", "no answer"}
                                  : StatusText::TextNotSent{given->text, "the service did not take it", "not taken"};
        const auto again = std::find_if(givenUp_.begin(), givenUp_.end(), [&](const auto& each) { return each.first == given->id; });
        if (again != givenUp_.end()) {
            again->second = why;
        } else {
            givenUp_.emplace_back(given->id, why);
        }
        std::vector<StatusText::TextNotSent> texts;
        for (const auto& each : givenUp_) texts.push_back(each.second);
        tell(StatusText::textsNotSent(texts));
    };
    events.messagesChanged = [this] {
        if (printer_ && environment_) printer_->show(environment_->messages());
    };
    std::string error;
    environment_ = DemoEnvironment::create(options_, std::move(events), error);
    if (!environment_) {
        err_ << "orvanta_console: " << error << '\n';
        return 1;
    }

    environment_->open();
    out_ << "OrvantaMessaging console: conversation with " << options_.accountId << " at " << options_.baseDomain
         << " as consumer " << environment_->consumerId() << '\n';
    if (!script_) {
        out_ << "Type a line and press Enter to send it; /help lists the commands, /quit leaves.\n"
             << "Ask the agent for a photo, a card or a link to see one.\n";
    }
    out_.flush();

    // Until the screen is shown, which draws the typed line itself, the terminal keeps and
    // echoes the line: where the screen cannot be shown, the person still sees what they type.
    startInputThread(!script_);
    printer_->show(environment_->messages());
    if (script_ && !script_->steps.empty()) stepDeadline_ = steadySeconds() + script_->steps.front().timeout;

    // The loop sleeps until the library, the terminal or a deadline of its own has something,
    // and draws only after something happened.
    bool again = true;
    while (outcome_ == Outcome::running) {
        if (again) {
            MessagingHost::runMainLoopUntilIdle();
        } else if (!MessagingHost::runMainLoopOnce(secondsToNextDeadline())) {
            // Nothing happened; a deadline may have passed (the status line's: it goes at the redraw).
            if (!script_ && !photo_ && (!inPlace || screen_->status().empty())) continue;
        }
        // The main queue is idle: the lines a failed reset's step logged have all arrived.
        tellResetFailure();
        takeInput();
        tellOpenedLinks();
        if (outcome_ == Outcome::running && photo_) advancePhoto();
        if (outcome_ == Outcome::running && script_) advanceScript();
        if (outcome_ == Outcome::running && !screenTried_ && !environment_->isStarting()) showScreen(inPlace);
        if (outcome_ == Outcome::running) sendHeldLines();
        again = false;
        if (screenShown_ && outcome_ == Outcome::running) {
            if (inPlace && takeResize()) {
                const auto [columns, rows] = TerminalScreen::terminalSize();
                screen_->resize(columns, rows);
            }
            // The console works the photo menu for the person: the frame waits until the picture
            // is picked. A new frame may offer what a script step waits for (a button to tap).
            const bool workingTheMenu = photo_ && photo_->menuOpened && !photo_->picked && !photo_->done;
            // A picker no /photo picks in (its choice tapped by hand) has nothing to show on a
            // terminal and would hold every frame back while it is up: it is cancelled.
            const bool picking = photo_ && !photo_->picked && !photo_->done;
            if (!picking && ScreenActions::cancelPicker(screen_->windows())) again = true;
            if (!workingTheMenu) {
                again = screen_->redraw() || again;
            } else if (inPlace) {
                screen_->drawLinesBelow();
            }
        }
    }

    // A script can end in the turn after its screen came, before a frame of it was drawn (the
    // one held back while the screen appeared): the screen as the script left it is drawn.
    if (script_ && screenShown_) {
        MessagingHost::runMainLoopUntilIdle();
        screen_->redraw();
    }

    // Lines typed while the session was starting, or behind a photo, never went: said so, not
    // dropped in silence.
    const char* why = photoBeforeHeldLines() ? " (the photo before it was not sent yet)" : " (the session had not started)";
    for (; !held_.empty(); held_.pop_front()) {
        out_ << "* not sent: " << held_.front() << why << '\n';
    }
    out_.flush();
    // Leave: the session closes its stream before the program goes.
    environment_->close();
    MessagingHost::runMainLoopUntil([this] { return environment_->isClosed(); }, ClosePatience);
    MessagingHost::runMainLoopUntilIdle();
    stopInputThread();
    // Nothing reads standard error's pipe any more: it is the terminal again.
    errors_.reset();
    savedModes_.reset();
    environment_.reset();
    // After the library's screens: it lets the composer go before the program's statics do.
    screen_.reset();
    printer_.reset();
    MessagingHost::runMainLoopUntilIdle();
    return outcome_ == Outcome::succeeded ? 0 : 1;
}

void ConsoleHost::showScreen(bool inPlace) {
    // Once the session is up (or cannot come up): a conversation the back end opened elsewhere
    // has been adopted by then, and the screen shows that one.
    screenTried_ = true;
    if (const auto why = environment_->showConversation(screen_->container()); why.empty()) {
        screenShown_ = true;
        if (inPlace) {
            // On the terminal the screen shows what the printed list would. Elsewhere the list's
            // lines stay, a transcript between the frames.
            auto silent = std::make_shared<ConversationPrinter>(nullStream);
            silent->replyShown = printer_->replyShown;
            printer_ = std::move(silent);
            out_ << "\x1b[2J";
            if (errors_) errors_->redirect();
            // Keys before the terminal's modes change: a line it hands over meanwhile is typed
            // keys too (Enter ends it), and what was typed so far comes over as the typed line.
            takingKeys_ = true;
            savedModes_ = TerminalModes::takeKeys();
            if (!savedModes_) takingKeys_ = false;
            // The start's hint stays on the status line a while, as the screen takes the terminal;
            // on a narrow one what to ask for comes first.
            tell(StatusText::startHint());
        }
    } else {
        out_ << "* the conversation is printed line by line: " << why << '\n';
    }
}

bool ConsoleHost::takeResize() {
    std::lock_guard lock(inputMutex_);
    return std::exchange(resized_, false);
}

double ConsoleHost::secondsToNextDeadline() const {
    const double now = steadySeconds();
    double next = now + IdlePatience;
    if (script_) next = std::min(next, stepDeadline_);
    // A transfer under way ends by the library's word, at no time of the console's.
    if (photo_ && !photo_->done && !photo_->listed)
        next = std::min(next, photo_->nextStep > now ? photo_->nextStep : photo_->deadline);
    // The status line's words go when they are old.
    if (const auto left = screen_ && inPlace_ ? screen_->secondsUntilStatusGoes() : std::nullopt) next = std::min(next, now + *left);
    return std::max(0.0, next - now) + 0.001;
}

void ConsoleHost::takeInput() {
    std::deque<std::string> lines;
    std::deque<KeysRead> keys;
    std::deque<std::string> errorLines;
    bool ended = false;
    std::optional<int> received;
    {
        std::lock_guard lock(inputMutex_);
        lines.swap(lines_);
        keys.swap(keys_);
        errorLines.swap(errorLines_);
        keyBytes_ = 0;
        ended = inputEnded_;
        received = signal_;
    }
    // What was written to standard error is read on the status line, as the library's errors are.
    for (const auto& line : errorLines) {
        if (screenShown_ && outcome_ == Outcome::running && !trimmed(line).empty())
            tell(StatusText::libraryError(withoutObjectDescriptions(line)));
    }
    // What the person does next ends what was held on the status line.
    if (!keys.empty() || !lines.empty()) screen_->releaseStatus();
    if (!keys.empty()) {
        // The help panel stays until the next key.
        screen_->closeHelp();
        for (const auto& read : keys) {
            for (auto& line : typed_.take(read.bytes, read.at)) lines.push_back(std::move(line));
        }
        ended = ended || typed_.ended();
        screen_->setTyping(typed_.text());
    }
    if (received) {
        out_ << "\n* leaving (" << (*received == SIGINT ? "interrupted" : "terminated") << ")\n";
        // An interrupted conversation at the terminal ended as the person wished; an interrupted
        // script did not finish.
        outcome_ = script_ ? Outcome::failed : Outcome::succeeded;
        return;
    }
    for (const auto& line : lines) {
        handleLine(line);
        if (outcome_ != Outcome::running) return;
    }
    // At the end of a pipe's input the lines still held go first: they are what it asks for.
    // Ctrl-D at a terminal leaves at once, as /quit does, whatever the session is doing.
    if (ended && (held_.empty() || inputIsTerminal_)) outcome_ = Outcome::succeeded;
}

void ConsoleHost::handleLine(const std::string& raw) {
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) return;
    // What was said of the texts given up so far has been seen: the next one is said on its own.
    givenUp_.clear();
    const auto command = ConsoleCommand::parse(line);
    using Kind = ConsoleCommand::Kind;
    // The help panel stays until the next command.
    if (screen_) screen_->closeHelp();
    switch (command.kind) {
    case Kind::quit:
        outcome_ = Outcome::succeeded;
        return;
    case Kind::text:
        held_.push_back(command.argument);
        sendHeldLines();
        return;
    case Kind::help:
        if (screenShown_ && inPlace_) {
            // Every command, whatever the terminal's width, over the screen.
            screen_->showHelp(ConsoleCommand::helpEntries(environment_->brandId()), StatusText::helpNote().line);
        } else {
            out_ << ConsoleCommand::help(environment_->brandId());
            out_.flush();
        }
        return;
    case Kind::invalid:
        tell(StatusText::commandInvalid(command.argument, command.shorter));
        return;
    case Kind::photo:
        if (!screenShown_) {
            tell("photos are sent from the conversation screen, which is not shown");
        } else if (photo_ && !photo_->sent && !photo_->done) {
            // The screen is being worked for it; once it is sent the next one may go.
            tell(StatusText::photoOnItsWay());
        } else {
            startPhoto(command.argument);
        }
        return;
    case Kind::tap: {
        if (!screenShown_) {
            tell("nothing to tap: the conversation screen is not shown");
            return;
        }
        // The number names what is drawn now: a row the list made again since the last frame
        // (the same button in a new view) keeps its number in a frame drawn first.
        screen_->redraw();
        for (const auto& target : screen_->frame().targets) {
            if (target.number != command.number) continue;
            const auto choice = ScreenActions::photoChoice(target);
            if (!ScreenActions::tap(target)) {
                tell(StatusText::cannotTap(target.title, target.number));
            } else if (choice == ScreenActions::PhotoChoice::camera) {
                tell(StatusText::camera());
            } else if (choice == ScreenActions::PhotoChoice::none) {
                tell(StatusText::tapped(target.title));
            } else if (ScreenActions::photoLibraryRefused()) {
                tell(StatusText::photoLibraryRefused());
            } else {
                tell(StatusText::photoLibrary());
            }
            return;
        }
        tell(StatusText::nothingNumbered(command.number));
        return;
    }
    case Kind::scroll:
        if (!screenShown_ || !ScreenActions::scroll(screen_->windows(), command.scroll)) tell(StatusText::noListToScroll());
        return;
    case Kind::list:
    case Kind::brand:
    case Kind::reset:
        // What is presented over the conversation (the photo viewer) closes first: the screen
        // shown next takes the place of both, and none is left behind it.
        if (!screen_) {
            showInstead(command);
            return;
        }
        screen_->closePresented([this, command] {
            if (outcome_ == Outcome::running) showInstead(command);
        });
        return;
    }
}

void ConsoleHost::showInstead(const ConsoleCommand& command) {
    using Kind = ConsoleCommand::Kind;
    switch (command.kind) {
    case Kind::list: {
        if (!screenShown_) {
            tell("the conversation list is shown on the screen, which is not shown");
            return;
        }
        const auto why = environment_->showAllConversations(screen_->container(),
                                                            [this] { return screen_->showsAnotherWindow(); });
        tell(why.empty() ? StatusText::listShown() : StatusText::noList());
        return;
    }
    case Kind::brand: {
        const auto why = screen_ ? environment_->switchBrand(command.argument, screen_->container())
                                 : std::string("the conversation screen is not shown");
        tell(why.empty() ? StatusText::brandShown(command.argument) : StatusText::noConversationScreen());
        return;
    }
    case Kind::reset: {
        // Said first: the outcome may be told before reset returns (a step that fails at once),
        // and must not be replaced by it.
        tell(StatusText::resetting());
        reset_.emplace();
        environment_->reset([this](const std::string& failure) {
            if (!failure.empty()) {
                // Told once what the step logged has arrived, which the main loop's next turn
                // brings (woken at once).
                if (reset_) reset_->failure = failure;
                MessagingHost::wakeMainLoop();
                return;
            }
            reset_.reset();
            // The reset took the screen away: it comes back, empty.
            if (screenShown_) environment_->showConversation(screen_->container());
            tell(StatusText::resetDone());
        });
        return;
    }
    default:
        return;
    }
}

void ConsoleHost::tellResetFailure() {
    if (!reset_ || !reset_->failure) return;
    // The library's own words for what went wrong (the last of its lines), else the failure's.
    std::string cause = reset_->lines.empty() ? *reset_->failure : withoutObjectDescriptions(reset_->lines.back());
    if (const auto at = cause.rfind(": "); at != std::string::npos && at + 2 < cause.size()) cause = cause.substr(at + 2);
    tell(StatusText::resetFailed(*reset_->failure, cause));
    // What the library fails at next in the same place would say its cause alone in its stead.
    if (screenShown_) screen_->holdStatus();
    reset_.reset();
}

void ConsoleHost::tell(const StatusLine& said) { tell(said.line, said.shorter); }

void ConsoleHost::tell(std::string line, std::vector<std::string> shorter) {
    // What is told may quote an agent's words or address: no control character reaches the terminal.
    const auto printable = [](std::string& text) {
        for (auto& c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    };
    printable(line);
    for (auto& form : shorter) printable(form);
    if (screenShown_) {
        screen_->setStatus(std::move(line), std::move(shorter));
    } else {
        out_ << "* " << line << '\n';
        out_.flush();
    }
}

void ConsoleHost::tellOpenedLinks() {
    const auto& opened = platform::ui::Application::shared().openedURLs();
    if (opened.size() < linksTold_) linksTold_ = 0;  // the application was reset
    for (; linksTold_ < opened.size(); ++linksTold_) {
        tell(StatusText::linkOpened(opened[linksTold_]));
    }
}

void ConsoleHost::sendText(const std::string& text) {
    // Typed into the screen's composer, as a person would; without the screen (the list is
    // shown, or the composer will not send now) through the conversation the console follows.
    if (screenShown_ && ScreenActions::typeAndSend(screen_->windows(), text)) return;
    environment_->send(text);
}

namespace {

bool isConsumerPhoto(const MessagingMessage& message) {
    return message.sender == MessagingMessage::Sender::consumer && message.kind == MessagingMessage::Kind::photo;
}

}  // namespace

std::size_t ConsoleHost::consumerPhotos() const {
    const auto messages = environment_->messages();
    return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), isConsumerPhoto));
}

std::optional<MessagingMessage::Status> ConsoleHost::newestConsumerPhotoStatus() const {
    const auto messages = environment_->messages();
    const auto newest = std::find_if(messages.rbegin(), messages.rend(), isConsumerPhoto);
    if (newest == messages.rend()) return std::nullopt;
    return newest->status;
}

void ConsoleHost::startPhoto(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        tell(StatusText::noPictureFile(file.string()));
        if (script_) {
            photo_ = PhotoSending{file};
            photo_->done = true;
            photo_->failed = true;
        }
        return;
    }
    photo_ = PhotoSending{file, steadySeconds() + PhotoPatience, 0, consumerPhotos()};
    tell(StatusText::sendingPhoto(file.filename().string()));
}

void ConsoleHost::advancePhoto() {
    auto& photo = *photo_;
    if (photo.done) return;
    const double now = steadySeconds();
    if (photo.picked && !photo.sent) {
        // The preview comes up once the picker has gone.
        if (ScreenActions::sendPickedPhoto(screen_->windows())) {
            photo.sent = true;
            // The library lists the photo once it is prepared, or says why it cannot send it.
            photo.deadline = now + PhotoPatience;
        } else if (now >= photo.deadline) {
            tell(StatusText::photoNotSent({}, "its preview offered no Send", "no Send in its preview"));
            photo.done = true;
            photo.failed = true;
            if (!script_) photo_.reset();
        }
        return;
    }
    if (photo.picked) {
        const auto failed = [&](const StatusLine& said) {
            tell(said);
            photo.done = true;
            photo.failed = true;
            if (!script_) photo_.reset();
        };
        // The console follows one brand's conversation: a photo sent in another one shown is
        // not in its list.
        if (!environment_->showsFollowedConversation()) {
            tell(StatusText::photoInOtherConversation(photo.file.filename().string()));
            photo.done = true;
            if (!script_) photo_.reset();
            return;
        }
        const auto status = consumerPhotos() > photo.consumerPhotosBefore ? newestConsumerPhotoStatus() : std::nullopt;
        if (!status) {
            // A photo that cannot be prepared is never listed (the screen may say so in an alert).
            if (now >= photo.deadline)
                failed(StatusText::photoNotSent(photo.file.filename().string(), "the conversation did not take it", "not taken"));
            return;
        }
        photo.listed = true;
        if (*status == MessagingMessage::Status::error) {
            // The screen marks it, and its mark offers to send it again.
            failed(StatusText::photoTransferFailed(photo.file.filename().string()));
            return;
        }
        // Sent once the new photo is delivered, and done once the screen showing it was drawn:
        // the delivery can come while the preview is still on its way out, when no frame is
        // drawn, and what the script does next may move the photo out of view.
        if (!photo.deliveredAt && (*status == MessagingMessage::Status::delivered || *status == MessagingMessage::Status::read)) {
            photo.deliveredAt = platform::ui::RenderPass::changes();
        }
        if (photo.deliveredAt && screen_->renderedAt() >= *photo.deliveredAt) {
            tell(StatusText::photoDelivered(photo.file.filename().string()));
            photo.done = true;
            if (!script_) photo_.reset();
        }
        return;
    }
    if (now < photo.nextStep) return;
    std::string error;
    const auto step = ScreenActions::advancePhoto(screen_->windows(), photo.file, !photo.menuOpened, error);
    switch (step) {
    case ScreenActions::PhotoStep::picked:
        photo.picked = true;
        photo.deadline = now + PhotoPatience;
        return;
    case ScreenActions::PhotoStep::openedMenu:
        // Once: a second tap on the camera button would close the menu again.
        photo.menuOpened = true;
        photo.nextStep = now + PhotoStepPause;
        return;
    case ScreenActions::PhotoStep::openedPicker:
        photo.nextStep = now + PhotoStepPause;
        return;
    case ScreenActions::PhotoStep::unreadable:
    case ScreenActions::PhotoStep::refused:
        break;
    case ScreenActions::PhotoStep::unavailable:
        // A menu may still be opening.
        if (now < photo.deadline) {
            photo.nextStep = now + PhotoStepPause;
            return;
        }
        break;
    }
    tell(StatusText::photoNotSent({}, error,
                                  step == ScreenActions::PhotoStep::unreadable ? "file unreadable"
                                  : step == ScreenActions::PhotoStep::refused  ? "photo access refused"
                                                                               : "no photo button now"));
    photo.done = true;
    photo.failed = true;
    if (!script_) photo_.reset();
}

void ConsoleHost::sendHeldLines() {
    // Lines typed while the session starts wait for it; once it is up, or cannot come up, they
    // go (a text sent without a connection is published when the session connects). Lines typed
    // after a /photo wait for its Send: the person sent the photo first.
    if (environment_->isStarting() || photoBeforeHeldLines()) return;
    while (!held_.empty()) {
        sendText(held_.front());
        held_.pop_front();
    }
}

bool ConsoleHost::photoBeforeHeldLines() const { return photo_ && !photo_->sent && !photo_->done; }

void ConsoleHost::advanceScript() {
    const auto& steps = script_->steps;
    const double now = steadySeconds();
    while (nextStep_ < steps.size()) {
        const auto& step = steps[nextStep_];
        if (!environment_->isReady()) {
            if (now > stepDeadline_) {
                err_ << "orvanta_console: the session did not connect within " << step.timeout << " s\n";
                outcome_ = Outcome::failed;
            }
            return;
        }
        if (step.kind == DemoScript::Step::Kind::send) {
            sendText(step.text);
            sent_.push_back(step.text);
        } else if (step.kind == DemoScript::Step::Kind::photo) {
            if (!scriptStepStarted_) {
                // The screen is shown in the turn the session comes up, after this: a photo as
                // the first step waits for it.
                if (!screenTried_) return;
                scriptStepStarted_ = true;
                if (!screenShown_) {
                    err_ << "orvanta_console: line " << step.line << ": photos are sent from the conversation screen, which is not shown\n";
                    outcome_ = Outcome::failed;
                    return;
                }
                startPhoto(step.text);
            }
            if (photo_ && photo_->failed) {
                err_ << "orvanta_console: line " << step.line << ": the photo was not sent\n";
                outcome_ = Outcome::failed;
                return;
            }
            if (!photo_ || !photo_->done) {
                if (now > stepDeadline_) {
                    err_ << "orvanta_console: line " << step.line << ": the photo was not delivered within " << step.timeout
                         << " s\n";
                    outcome_ = Outcome::failed;
                }
                return;
            }
            photo_.reset();
        } else if (step.kind == DemoScript::Step::Kind::size) {
            screen_->resize(step.columns, step.rows);
        } else if (step.kind == DemoScript::Step::Kind::tap) {
            bool tapped = false;
            if (screenShown_) {
                // The newest button drawn with the title (a later card's below an earlier one's).
                const auto& targets = screen_->frame().targets;
                for (auto it = targets.rbegin(); it != targets.rend() && !tapped; ++it) {
                    if (it->title == step.text) tapped = ScreenActions::tap(*it);
                }
            }
            if (!tapped) {
                if (now > stepDeadline_) {
                    err_ << "orvanta_console: line " << step.line << ": no button \"" << step.text << "\" was drawn within "
                         << step.timeout << " s\n";
                    outcome_ = Outcome::failed;
                }
                return;
            }
            tell(StatusText::tapped(step.text));
        } else if (!replies_.take(step.text)) {
            if (now > stepDeadline_) {
                err_ << "orvanta_console: line " << step.line << ": no reply containing \"" << step.text << "\" within "
                     << step.timeout << " s\n";
                outcome_ = Outcome::failed;
            }
            return;
        }
        scriptStepStarted_ = false;
        ++nextStep_;
        if (nextStep_ < steps.size()) stepDeadline_ = now + steps[nextStep_].timeout;
    }
    // Every expected reply arrived; the last texts sent settle before the host leaves.
    if (!settling_) {
        settling_ = true;
        stepDeadline_ = now + steps.back().timeout;
    }
    if (!printer_->showsSettled(sent_) && now <= stepDeadline_) return;
    out_ << "* script done: every expected reply arrived\n";
    out_.flush();
    outcome_ = Outcome::succeeded;
}

}  // namespace orvanta::console
