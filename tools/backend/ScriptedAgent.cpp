/*
 * Answers consumer messages with timed steps kept in a map sorted by due time, then by insertion.
 * onConsumerMessage queues an acknowledgement and, when the dialog has no reply pending, a typing
 * step and a reply step; the agent's thread or flush takes steps off the front and runs them.
 * mutex_ guards the shared state and is released before a step runs, since steps lock it
 * themselves and call the messaging service. runMutex_ is taken before mutex_ and held while a
 * step runs.
 */
#include "tools/backend/ScriptedAgent.h"

#include "tools/backend/AgentPhoto.h"
#include "tools/backend/ApiError.h"
#include "tools/backend/MessagingService.h"
#include "tools/backend/ServiceClock.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvanta::backend {

namespace {

// Fractions survive down to the clock's tick: 0.25 becomes 250 milliseconds.
std::chrono::steady_clock::duration seconds(double value) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(value));
}

// A card as an agent's bot sends one: a question and two buttons, each of which publishes the
// consumer's answer (which the keywords then answer) and reports the press with its metadata.
nlohmann::json demoCard() {
    const auto button = [](const std::string& title, const std::string& id, const std::string& text) {
        return nlohmann::json{{"type", "button"},
                              {"title", title},
                              {"click",
                               {{"metadata", nlohmann::json::array({{{"type", "ExternalId"}, {"id", id}}})},
                                {"actions", nlohmann::json::array({{{"type", "publishText"}, {"text", text}}})}}}};
    };
    return nlohmann::json{{"type", "vertical"},
                          {"elements", nlohmann::json::array({{{"type", "text"}, {"text", "What would you like to see?"}},
                                                              button("A photo", "demo-photo", "Show me a photo"),
                                                              button("A link", "demo-link", "Send me a link")})}};
}

}  // namespace

ScriptedAgent::ScriptedAgent(MessagingService& service, const ServiceClock& clock, AgentScript defaults, bool paused,
                             ObjectStore* photos)
    : service_(service), clock_(clock), photos_(photos), defaults_(std::move(defaults)), paused_(paused) {}

// The thread works on this object's members, so it must be joined before they are destroyed.
ScriptedAgent::~ScriptedAgent() { stop(); }

void ScriptedAgent::start() {
    // A second call leaves the running thread alone; assigning over a joinable std::thread would
    // end the process.
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
}

void ScriptedAgent::stop() {
    {
        // Set under the mutex so that loop cannot test stop_, miss the notification and then sleep
        // on. A step already running is completed before join returns; steps still waiting are not
        // run.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ScriptedAgent::setScript(const std::optional<std::string>& brandId, AgentScript script) {
    std::lock_guard lock(mutex_);
    if (brandId) {
        scripts_[*brandId] = std::move(script);
    } else {
        defaults_ = std::move(script);
    }
}

AgentScript ScriptedAgent::script(const std::string& brandId) const {
    std::lock_guard lock(mutex_);
    const auto it = scripts_.find(brandId);
    return it == scripts_.end() ? defaults_ : it->second;
}

void ScriptedAgent::setPaused(bool paused) {
    {
        std::lock_guard lock(mutex_);
        paused_ = paused;
    }
    // Wakes the thread to look again: after a pause, steps that became overdue run at once.
    changed_.notify_all();
}

bool ScriptedAgent::paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

// The caller must hold mutex_. order_ makes each key unique, so steps due at the same instant run
// in the order they were scheduled; without it emplace would drop the second one.
void ScriptedAgent::schedule(TimePoint due, std::string dialogId, std::string name, std::function<void()> run) {
    steps_.emplace(Key{due, order_++}, Step{std::move(dialogId), std::move(name), std::move(run)});
}

void ScriptedAgent::onConsumerMessage(const std::string& dialogId, const std::string& brandId,
                                      const std::string& text, std::int64_t sequence) {
    // Asked before the lock is taken, so that mutex_ is not held during a call into the service.
    const auto settings = service_.brandSettings(brandId);
    const auto nowMillis = clock_.nowMillis();
    {
        std::lock_guard lock(mutex_);
        const auto scriptIt = scripts_.find(brandId);
        const AgentScript script = scriptIt == scripts_.end() ? defaults_ : scriptIt->second;
        if (!script.enabled) return;
        const auto now = std::chrono::steady_clock::now();
        // A negative sequence means there is nothing to acknowledge; the reply is still scheduled.
        if (sequence >= 0) {
            schedule(now, dialogId, "accept", [this, dialogId, agentId = script.agentId, sequence] {
                try {
                    service_.agentAccept(dialogId, agentId, "ACCEPT", {sequence});
                } catch (const ApiError&) {
                    // The conversation closed meanwhile: nothing to acknowledge.
                }
            });
        }
        const auto pending = pendingReplies_.find(dialogId);
        if (pending != pendingReplies_.end()) {
            pending->second.text = text;  // the reply under way answers this text too
            changed_.notify_all();
            return;
        }
        // The script is copied here, so a later setScript does not alter a reply already pending.
        pendingReplies_[dialogId] = PendingReply{brandId, text, script};
        auto replyAt = now + seconds(script.replyDelay);
        if (settings.offHoursUntil && *settings.offHoursUntil > nowMillis) {
            // Outside working hours the agent answers when they begin again.
            replyAt = std::max(replyAt, now + std::chrono::milliseconds(*settings.offHoursUntil - nowMillis));
        }
        // Kept from lying in the past: a delay of 1 second with 3 seconds of typing starts typing
        // now. When both steps fall due together, scheduling typing first keeps it ahead of the
        // reply.
        const auto typingAt = std::max(now, replyAt - seconds(script.typingDuration));
        schedule(typingAt, dialogId, "typing", [this, dialogId] { startTyping(dialogId); });
        schedule(replyAt, dialogId, "reply", [this, dialogId] { reply(dialogId); });
    }
    changed_.notify_all();
}

void ScriptedAgent::startTyping(const std::string& dialogId) {
    AgentScript script;
    {
        std::lock_guard lock(mutex_);
        const auto it = pendingReplies_.find(dialogId);
        if (it == pendingReplies_.end()) return;
        // The entry stays in the map, because the reply step needs it and later texts can still be
        // merged into it.
        script = it->second.script;
    }
    try {
        service_.assignAgent(dialogId, script.agentId);
        if (script.markRead) service_.agentAccept(dialogId, script.agentId, "READ", {});
        if (script.typingDuration > 0) service_.agentTyping(dialogId, script.agentId, true);
    } catch (const ApiError&) {
        // The conversation closed meanwhile: nothing to do.
    }
}

void ScriptedAgent::reply(const std::string& dialogId) {
    PendingReply pending;
    int sent = 0;
    {
        std::lock_guard lock(mutex_);
        const auto it = pendingReplies_.find(dialogId);
        if (it == pendingReplies_.end()) return;
        // Removed before sending, so a text that arrives during the send starts a new reply
        // instead of being lost with this one.
        pending = std::move(it->second);
        pendingReplies_.erase(it);
        sent = repliesSent_[dialogId];
    }
    const auto& script = pending.script;
    try {
        service_.assignAgent(dialogId, script.agentId);
        if (script.typingDuration > 0) service_.agentTyping(dialogId, script.agentId, false);
        send(dialogId, script.agentId, script.reply(sent, pending.text));
        {
            std::lock_guard lock(mutex_);
            // Counted only after the send succeeded, so a dropped reply does not advance the
            // script. With closeAfterReplies at 2, the second reply is chosen with sent at 1 and
            // the conversation closes once it reaches 2.
            sent = ++repliesSent_[dialogId];
        }
        if (script.closeAfterReplies > 0 && sent >= script.closeAfterReplies) {
            service_.close(dialogId, script.closeReason);
        }
    } catch (const ApiError&) {
        // The conversation closed meanwhile: the reply is dropped.
    }
}

void ScriptedAgent::send(const std::string& dialogId, const std::string& agentId, const std::string& reply) {
    const std::string photo = AgentScript::PhotoReply;
    if (reply.starts_with(photo)) {
        // What follows the marker is the caption, which may be empty.
        const auto caption = reply.substr(photo.size());
        if (!photos_) {
            service_.agentMessage(dialogId, agentId, caption);
            return;
        }
        service_.agentEvent(dialogId, agentId, AgentPhoto::share(*photos_, caption));
    } else if (reply.starts_with(AgentScript::CardReply)) {
        service_.agentEvent(dialogId, agentId, nlohmann::json{{"type", "RichContentEvent"}, {"content", demoCard()}});
    } else {
        service_.agentMessage(dialogId, agentId, reply);
    }
}

// Due times and the pause are ignored, and steps added by a running step are run too, since the
// loop ends only on an empty map. runMutex_ is held throughout, so a step must not call flush: it
// would wait for itself.
std::size_t ScriptedAgent::flush() {
    std::lock_guard run(runMutex_);
    std::size_t count = 0;
    for (;;) {
        Step step;
        {
            std::lock_guard lock(mutex_);
            if (steps_.empty()) break;
            step = std::move(steps_.begin()->second);
            steps_.erase(steps_.begin());
        }
        step.run();
        ++count;
    }
    return count;
}

nlohmann::json ScriptedAgent::pendingJson() const {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [key, step] : steps_) {
        const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(key.first - now).count();
        // An overdue step is shown as 0, not as a negative time.
        list.push_back({{"dialogId", step.dialogId}, {"step", step.name}, {"dueInMillis", std::max<long long>(0, due)}});
    }
    return list;
}

void ScriptedAgent::loop() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (stop_) return;
                if (paused_ || steps_.empty()) {
                    // No time limit is needed: a new message, setPaused and stop each notify.
                    changed_.wait(lock);
                    continue;
                }
                const auto due = steps_.begin()->first.first;
                if (due <= std::chrono::steady_clock::now()) break;
                // Waking goes back to the top, since an earlier step, a pause or a stop may have
                // come in during the wait.
                changed_.wait_until(lock, due);
            }
        }
        // mutex_ is released before this lock is taken. Holding it here could deadlock with flush,
        // which locks the two in the opposite order.
        std::lock_guard run(runMutex_);
        Step step;
        {
            std::lock_guard lock(mutex_);
            // A flush may have run the step while this thread waited for its turn.
            if (stop_ || paused_ || steps_.empty() || steps_.begin()->first.first > std::chrono::steady_clock::now()) {
                continue;
            }
            step = std::move(steps_.begin()->second);
            steps_.erase(steps_.begin());
        }
        step.run();
    }
}

}  // namespace orvanta::backend
