#pragma once

#include <functional>
#include <memory>

namespace platform::dispatch {
class Timer;
}

namespace platform::ui {

// A frame timer on the main run loop's clock: once added, it calls its handler every
// 1/preferredFramesPerSecond seconds of clock time until invalidated. While it runs it
// keeps itself (and so whatever its handler holds) alive, as the platform's does.
class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
public:
    using Handler = std::function<void(DisplayLink&)>;

    static std::shared_ptr<DisplayLink> make(Handler handler);
    ~DisplayLink();

    void addToMainRunLoop();
    void invalidate();
    bool isValid() const { return valid_; }
    bool isRunning() const { return timer_ != nullptr; }

    bool isPaused() const { return paused_; }
    void setPaused(bool paused) { paused_ = paused; }
    int preferredFramesPerSecond = 60;

    // Clock time of the frame being delivered, the frame length and the next frame's time.
    double timestamp() const { return timestamp_; }
    double duration() const;
    double targetTimestamp() const { return timestamp_ + duration(); }
    long frameCount() const { return frames_; }

    struct Token {
        explicit Token() = default;
    };
    DisplayLink(Token, Handler handler) : handler_(std::move(handler)) {}

private:
    void tick();

    Handler handler_;
    std::shared_ptr<dispatch::Timer> timer_;
    bool valid_ = true;
    bool paused_ = false;
    double timestamp_ = 0.0;
    long frames_ = 0;
};

}  // namespace platform::ui
