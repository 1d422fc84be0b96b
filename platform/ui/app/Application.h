#pragma once

#include "platform/ui/text/Font.h"
#include "platform/ui/views/Responder.h"

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class Window;

enum class ApplicationState { active, inactive, background };
enum class StatusBarStyle { defaultStyle, lightContent, darkContent };

std::string rawValue(ApplicationState state);

// The running application as the library sees it: its state and the life-cycle
// notifications, windows and the key window, the status bar, the text size, opening
// URLs (recorded; the host answers whether they open) and background tasks. The host or
// a test drives the state changes.
class Application : public Responder {
public:
    static Application& shared();
    static std::shared_ptr<Application> sharedPtr();

    // ---- state ----
    ApplicationState applicationState() const { return state_; }
    // Moves step by step (active, inactive, background) to the state, posting on the way
    // "UIApplicationWillResignActiveNotification", "...DidEnterBackgroundNotification",
    // "...WillEnterForegroundNotification" and "...DidBecomeActiveNotification". As on the
    // platform the state still reads active during will-resign-active and background
    // during will-enter-foreground.
    void setApplicationState(ApplicationState state);
    void enterBackground() { setApplicationState(ApplicationState::background); }
    void enterForeground() { setApplicationState(ApplicationState::active); }
    void terminate();
    // Posts the memory warning and tells every view controller on screen.
    void receiveMemoryWarning();

    // ---- windows ----
    // Windows alive, lowest level first (equal levels: in the order they were shown).
    std::vector<std::shared_ptr<Window>> windows() const;
    std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }
    void registerWindow(const std::shared_ptr<Window>& window);
    void makeKeyWindow(const std::shared_ptr<Window>& window);
    // The key window went hidden: the window that was key before it (and is still
    // visible) becomes key again.
    void keyWindowHidden(const std::shared_ptr<Window>& window);

    // ---- status bar ----
    bool isStatusBarHidden = false;
    StatusBarStyle statusBarStyle = StatusBarStyle::defaultStyle;

    // ---- text size ----
    ContentSizeCategory preferredContentSizeCategory() const { return Font::contentSizeCategory(); }
    // Posts "UIContentSizeCategoryDidChangeNotification" when it changes.
    void setPreferredContentSizeCategory(ContentSizeCategory category);

    // ---- URLs ----
    using UrlAnswer = std::function<bool(const std::string& url)>;
    // The host's answer to whether a URL can be opened (default: any text with a scheme).
    void setUrlHandler(UrlAnswer answer) { urlAnswer_ = std::move(answer); }
    bool canOpenURL(const std::string& url) const;
    // Records the request; the completion gets the host's answer later on the main queue.
    void open(const std::string& url, const std::map<std::string, std::any>& options = {},
              std::function<void(bool)> completion = {});
    const std::vector<std::string>& openedURLs() const { return opened_; }
    const std::vector<std::string>& canOpenQueries() const { return canOpenQueries_; }

    // ---- background tasks ----
    using BackgroundTaskIdentifier = long;
    static constexpr BackgroundTaskIdentifier invalidBackgroundTask = 0;
    BackgroundTaskIdentifier beginBackgroundTask(const std::string& name, std::function<void()> expirationHandler);
    void endBackgroundTask(BackgroundTaskIdentifier identifier);
    std::size_t backgroundTaskCount() const { return tasks_.size(); }
    bool isBackgroundTaskRunning(BackgroundTaskIdentifier identifier) const;
    double backgroundTimeRemaining = 1e308;
    // The system's time for background work is up: every running task's expiration
    // handler runs. Tasks still not ended afterwards are recorded (the platform would
    // end the process for them).
    void expireBackgroundTasks();
    const std::vector<std::string>& overdueBackgroundTasks() const { return overdue_; }

    bool isIdleTimerDisabled = false;
    long applicationIconBadgeNumber = 0;

    // Sends an edit action ("copy:") along the responder chain from the first responder;
    // true when a responder performed it.
    bool sendAction(const std::string& action, const std::any& sender = {});

    // Back to a fresh application (tests).
    void reset();

    struct Token {
        explicit Token() = default;
    };
    explicit Application(Token) {}

private:
    void post(const char* name);

    ApplicationState state_ = ApplicationState::active;
    std::vector<std::weak_ptr<Window>> windows_;
    std::weak_ptr<Window> keyWindow_;
    std::vector<std::weak_ptr<Window>> keyHistory_;
    UrlAnswer urlAnswer_;
    std::vector<std::string> opened_;
    mutable std::vector<std::string> canOpenQueries_;
    struct Task {
        std::string name;
        std::function<void()> expiration;
    };
    std::map<BackgroundTaskIdentifier, Task> tasks_;
    BackgroundTaskIdentifier nextTask_ = 1;
    std::vector<std::string> overdue_;
};

}  // namespace platform::ui
