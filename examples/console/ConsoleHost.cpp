#include "examples/console/ConsoleHost.h"

#include "examples/console/ConversationPrinter.h"
#include "examples/console/DemoEnvironment.h"

#include "facade/MessagingHost.h"

#include <chrono>
#include <csignal>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace orvanta::console {

namespace {

constexpr double ClosePatience = 10.0;  // seconds for the session to close its stream on the way out

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

sigset_t terminationSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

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

void ConsoleHost::blockTerminationSignals() {
    const sigset_t signals = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

ConsoleHost::ConsoleHost(DemoOptions options, std::ostream& out, std::ostream& err)
    : options_(std::move(options)), out_(out), err_(err) {}

ConsoleHost::~ConsoleHost() { stopInputThread(); }

void ConsoleHost::startInputThread(bool readTerminal) {
    input_ = std::make_unique<InputThread>();
    const sigset_t signals = terminationSignals();
    input_->signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    input_->stopFd = ::eventfd(0, EFD_CLOEXEC);
    input_->thread = std::thread([this, readTerminal, signalFd = input_->signalFd, stopFd = input_->stopFd] {
        std::string pending;
        bool terminalOpen = readTerminal;
        for (;;) {
            pollfd fds[3] = {{stopFd, POLLIN, 0}, {signalFd, POLLIN, 0}, {terminalOpen ? 0 : -1, POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0) continue;
            if (fds[0].revents) return;
            bool changed = false;
            if (fds[1].revents & POLLIN) {
                signalfd_siginfo info{};
                if (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                    std::lock_guard lock(inputMutex_);
                    signal_ = static_cast<int>(info.ssi_signo);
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

    printer_ = std::make_shared<ConversationPrinter>(out_);
    printer_->replyShown = [this](const std::string& text) { replies_.replyArrived(text); };
    DemoEnvironment::Events events;
    std::weak_ptr<ConversationPrinter> printer = printer_;
    events.connectionStateChanged = [printer](ConnectionState state) {
        if (auto shown = printer.lock()) shown->connectionStateChanged(state);
    };
    events.agentTyping = [printer](bool composing) {
        if (auto shown = printer.lock()) shown->agentTyping(composing);
    };
    events.notice = [printer](const std::string& text) {
        if (auto shown = printer.lock()) shown->notice(text);
    };
    events.diagnostic = [this](const std::string& text) {
        err_ << "orvanta_console: " << text << '\n';
        err_.flush();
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
    if (!script_) out_ << "Type a line and press Enter to send it; /quit leaves.\n";
    out_.flush();

    startInputThread(!script_);
    printer_->show(environment_->messages());
    if (script_ && !script_->steps.empty()) stepDeadline_ = steadySeconds() + script_->steps.front().timeout;

    while (outcome_ == Outcome::running) {
        MessagingHost::runMainLoopUntil([] { return false; }, 0.1);
        takeInput();
        if (outcome_ == Outcome::running && script_) advanceScript();
        if (outcome_ == Outcome::running) sendHeldLines();
    }

    // Leave: the session closes its stream before the program goes.
    environment_->close();
    MessagingHost::runMainLoopUntil([this] { return environment_->isClosed(); }, ClosePatience);
    MessagingHost::runMainLoopUntilIdle();
    stopInputThread();
    environment_.reset();
    printer_.reset();
    MessagingHost::runMainLoopUntilIdle();
    return outcome_ == Outcome::succeeded ? 0 : 1;
}

void ConsoleHost::takeInput() {
    std::deque<std::string> lines;
    bool ended = false;
    std::optional<int> received;
    {
        std::lock_guard lock(inputMutex_);
        lines.swap(lines_);
        ended = inputEnded_;
        received = signal_;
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
    // At the end of the input the lines still held go first.
    if (ended && held_.empty()) outcome_ = Outcome::succeeded;
}

void ConsoleHost::handleLine(const std::string& raw) {
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) return;
    if (line == "/quit") {
        outcome_ = Outcome::succeeded;
        return;
    }
    held_.push_back(line);
    sendHeldLines();
}

void ConsoleHost::sendHeldLines() {
    // Lines typed while the session starts wait for it; once it is up, or cannot come up, they
    // go (a text sent without a connection is published when the session connects).
    if (environment_->isStarting()) return;
    while (!held_.empty()) {
        environment_->send(held_.front());
        held_.pop_front();
    }
}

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
            environment_->send(step.text);
            sent_.push_back(step.text);
        } else if (!replies_.take(step.text)) {
            if (now > stepDeadline_) {
                err_ << "orvanta_console: line " << step.line << ": no reply containing \"" << step.text << "\" within "
                     << step.timeout << " s\n";
                outcome_ = Outcome::failed;
            }
            return;
        }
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
