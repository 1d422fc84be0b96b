/*
 * Keeps one process-wide application object whose state changes are driven from outside and
 * announced through the default notification centre. Windows are held weakly, so the lists here
 * never keep one alive, and each reader locks the entries and skips those that are gone. A window
 * that becomes key is registered on the way, and the one it replaces goes onto a history that is
 * searched backwards when the key window hides. State, window and URL-opening calls assert the
 * main queue.
 */
#include "platform/ui/app/Application.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/app/Keyboard.h"
#include "platform/ui/app/UiNotifications.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/controllers/ViewController.h"

#include <algorithm>
#include <cctype>

namespace platform::ui {

std::string rawValue(ApplicationState state) {
    switch (state) {
    case ApplicationState::active: return "active";
    case ApplicationState::inactive: return "inactive";
    case ApplicationState::background: return "background";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "active";
}

std::shared_ptr<Application> Application::sharedPtr() {
    // Never destroyed: objects that go at exit may still use it.
    static std::shared_ptr<Application>& app =
        *new std::shared_ptr<Application>(std::make_shared<Application>(Token{}));
    return app;
}

Application& Application::shared() { return *sharedPtr(); }

void Application::post(const char* name) { foundation::NotificationCenter::defaultCenter().post(name); }

// Takes one step per turn of the loop until the target is reached, so no intermediate notification
// is skipped. From active to background it posts will-resign-active, becomes inactive, becomes
// background and then posts did-enter-background. The way back passes through inactive too. The
// order of post and assignment differs by case because observers may read the state: "will" posts
// come before the change, "did" posts after it.
void Application::setApplicationState(ApplicationState target) {
    dispatch::assertMain("Application::setApplicationState");
    while (state_ != target) {
        switch (state_) {
        case ApplicationState::active:
            post(notifications::ApplicationWillResignActive);
            state_ = ApplicationState::inactive;
            break;
        case ApplicationState::inactive:
            if (target == ApplicationState::active) {
                state_ = ApplicationState::active;
                post(notifications::ApplicationDidBecomeActive);
            } else {
                state_ = ApplicationState::background;
                post(notifications::ApplicationDidEnterBackground);
            }
            break;
        case ApplicationState::background:
            post(notifications::ApplicationWillEnterForeground);
            state_ = ApplicationState::inactive;
            break;
        }
    }
}

void Application::terminate() {
    dispatch::assertMain("Application::terminate");
    post(notifications::ApplicationWillTerminate);
}

void Application::receiveMemoryWarning() {
    dispatch::assertMain("Application::receiveMemoryWarning");
    post(notifications::ApplicationDidReceiveMemoryWarning);
    // Walks the controllers with an explicit stack, starting from the root of each window.
    // Children and the presented controller are read after the controller has handled its warning,
    // so changes it makes to them there are respected.
    std::vector<std::shared_ptr<ViewController>> pending;
    for (const auto& w : windows()) {
        if (auto root = w->rootViewController()) pending.push_back(root);
    }
    std::vector<ViewController*> seen;
    while (!pending.empty()) {
        auto c = pending.back();
        pending.pop_back();
        // A controller can be reached by more than one path, for instance when two controllers
        // report the same presented one; it is warned once.
        if (std::find(seen.begin(), seen.end(), c.get()) != seen.end()) continue;
        seen.push_back(c.get());
        c->didReceiveMemoryWarning();
        for (const auto& child : c->children()) pending.push_back(child);
        if (auto presented = c->presentedViewController()) pending.push_back(presented);
    }
}

// ---- windows --------------------------------------------------------------------------

std::vector<std::shared_ptr<Window>> Application::windows() const {
    dispatch::assertMain("Application::windows");
    std::vector<std::shared_ptr<Window>> out;
    for (const auto& w : windows_) {
        if (auto window = w.lock()) out.push_back(window);
    }
    // Later entries lie in front: levels 0, 1, 0 with visibility orders 5, 2, 3 come out as (0,
    // 3), (0, 5), (1, 2).
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a->windowLevel() != b->windowLevel()) return a->windowLevel() < b->windowLevel();
        return a->visibilityOrder() < b->visibilityOrder();
    });
    return out;
}

// Drops dead entries before looking for the window, so the list stays short and a repeated
// registration adds nothing.
void Application::registerWindow(const std::shared_ptr<Window>& window) {
    dispatch::assertMain("Application::registerWindow");
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [](const auto& w) { return w.expired(); }),
                   windows_.end());
    for (const auto& w : windows_) {
        if (w.lock() == window) return;
    }
    windows_.push_back(window);
}

void Application::makeKeyWindow(const std::shared_ptr<Window>& window) {
    dispatch::assertMain("Application::makeKeyWindow");
    auto old = keyWindow_.lock();
    if (old == window) return;
    registerWindow(window);
    auto& center = foundation::NotificationCenter::defaultCenter();
    // The old window resigns while keyWindow() still returns it; the new one is stored before
    // becomeKey() runs, so its handlers and observers already see it as key.
    if (old) {
        old->resignKey();
        center.post(notifications::WindowDidResignKey, old);
        keyHistory_.push_back(old);
    }
    keyWindow_ = window;
    window->becomeKey();
    center.post(notifications::WindowDidBecomeKey, window);
}

void Application::keyWindowHidden(const std::shared_ptr<Window>& window) {
    dispatch::assertMain("Application::keyWindowHidden");
    if (keyWindow_.lock() != window) return;
    // Searches from the most recent entry. Entries that are dead, hidden or the window itself are
    // dropped for good, since each is popped before it is tested.
    while (!keyHistory_.empty()) {
        auto previous = keyHistory_.back().lock();
        keyHistory_.pop_back();
        if (previous && previous != window && !previous->isHidden()) {
            // Clearing the key window first makes makeKeyWindow() find no old one. Otherwise the
            // hidden window would resign a second time and return to the history.
            keyWindow_.reset();
            window->resignKey();
            foundation::NotificationCenter::defaultCenter().post(notifications::WindowDidResignKey, window);
            makeKeyWindow(previous);
            return;
        }
    }
}

// ---- text size ------------------------------------------------------------------------

void Application::setPreferredContentSizeCategory(ContentSizeCategory category) {
    dispatch::assertMain("Application::setPreferredContentSizeCategory");
    if (category == Font::contentSizeCategory()) return;
    // Set before posting, so an observer that asks for the category gets the same value as the one
    // in the user information.
    Font::setContentSizeCategory(category);
    foundation::NotificationCenter::defaultCenter().post(
        notifications::ContentSizeCategoryDidChange, {},
        {{notifications::ContentSizeCategoryNewValueKey, rawValue(category)}});
}

// ---- URLs -----------------------------------------------------------------------------

bool Application::canOpenURL(const std::string& url) const {
    // Recorded before any check, so refused queries are listed too; the list is mutable because
    // this method is const.
    canOpenQueries_.push_back(url);
    if (urlAnswer_) return urlAnswer_(url);
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    // Without a handler only the characters before the first colon count: "mailto:x" passes, while
    // "a b:c" fails on the space and ":x" has no scheme at all.
    return std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

void Application::open(const std::string& url, const std::map<std::string, std::any>&,
                       std::function<void(bool)> completion) {
    dispatch::assertMain("Application::open");
    opened_.push_back(url);
    // The handler is asked inside this call; only the completion waits for the main queue,
    // carrying the answer given now.
    const bool answer = urlAnswer_ ? urlAnswer_(url) : url.find(':') != std::string::npos;
    if (completion) {
        dispatch::Queue::main().async([completion = std::move(completion), answer] { completion(answer); });
    }
}

// ---- background tasks -----------------------------------------------------------------

Application::BackgroundTaskIdentifier Application::beginBackgroundTask(const std::string& name,
                                                                       std::function<void()> expirationHandler) {
    // Numbers start at 1, so none equals invalidBackgroundTask (0). They are not reused, and
    // reset() leaves the counter alone, so an identifier from before a reset cannot end a later
    // task.
    const BackgroundTaskIdentifier id = nextTask_++;
    tasks_[id] = {name, std::move(expirationHandler)};
    return id;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier identifier) { tasks_.erase(identifier); }

bool Application::isBackgroundTaskRunning(BackgroundTaskIdentifier identifier) const {
    return tasks_.count(identifier) != 0;
}

void Application::expireBackgroundTasks() {
    // The identifiers are copied first because handlers may end tasks, which would invalidate an
    // iterator over the map. With tasks 1 and 2, if the handler of 1 ends both, the lookup for 2
    // fails and its handler is skipped.
    std::vector<BackgroundTaskIdentifier> ids;
    for (const auto& [id, task] : tasks_) ids.push_back(id);
    for (auto id : ids) {
        auto it = tasks_.find(id);
        if (it == tasks_.end()) continue;
        // A copy, because ending the task from its own handler erases the map entry and would
        // destroy the function while it runs.
        auto handler = it->second.expiration;
        if (handler) handler();
    }
    // Whatever remains is overdue, including a task that a handler began during the loop, although
    // its own handler was not run.
    for (const auto& [id, task] : tasks_) overdue_.push_back(task.name);
    tasks_.clear();
}

bool Application::sendAction(const std::string& action, const std::any& sender) {
    dispatch::assertMain("Application::sendAction");
    auto first = Responder::currentFirstResponder();
    if (!first) return false;
    auto target = first->targetForAction(action, sender);
    return target && target->performAction(action, sender);
}

// Assigns the fields directly, so no life-cycle or key-window notification is posted. The text
// size and the keyboard live in other objects and have to be put back separately.
void Application::reset() {
    state_ = ApplicationState::active;
    windows_.clear();
    keyWindow_.reset();
    keyHistory_.clear();
    urlAnswer_ = nullptr;
    opened_.clear();
    canOpenQueries_.clear();
    tasks_.clear();
    overdue_.clear();
    isStatusBarHidden = false;
    statusBarStyle = StatusBarStyle::defaultStyle;
    isIdleTimerDisabled = false;
    applicationIconBadgeNumber = 0;
    backgroundTimeRemaining = 1e308;
    Font::setContentSizeCategory(ContentSizeCategory::large);
    Keyboard::shared().reset();
}

}  // namespace platform::ui
