#pragma once

#include "tools/backend/AgentScript.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace orvanta::backend {

class MessagingService;
class ObjectStore;
class ServiceClock;

// The agent that answers consumers by script (AgentScript, one per brand or the default). Its
// steps wait on real time on the agent's own thread; while paused they wait for a flush, which
// runs every waiting step at once in order, so that tests never wait.
class ScriptedAgent {
public:
    // Photos the agent shares are put in photos; without it a photo reply is sent as its caption.
    ScriptedAgent(MessagingService& service, const ServiceClock& clock, AgentScript defaults, bool paused,
                  ObjectStore* photos = nullptr);
    ~ScriptedAgent();
    ScriptedAgent(const ScriptedAgent&) = delete;
    ScriptedAgent& operator=(const ScriptedAgent&) = delete;

    void start();
    void stop();

    // For one brand, or the default for every brand without its own when brandId is empty.
    void setScript(const std::optional<std::string>& brandId, AgentScript script);
    AgentScript script(const std::string& brandId) const;
    void setPaused(bool paused);
    bool paused() const;

    // Runs every waiting step now, in order; returns how many ran.
    std::size_t flush();
    // The waiting steps: [{"dialogId", "step", "dueInMillis"}].
    nlohmann::json pendingJson() const;

    // A consumer's text arrived: it is acknowledged ("ACCEPT") at once, each text by itself; one
    // reply is scheduled per conversation, the later texts of the consumer are answered by it.
    void onConsumerMessage(const std::string& dialogId, const std::string& brandId, const std::string& text,
                           std::int64_t sequence);

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Key = std::pair<TimePoint, std::uint64_t>;
    struct Step {
        std::string dialogId;
        std::string name;
        std::function<void()> run;
    };
    struct PendingReply {
        std::string brandId;
        std::string text;
        AgentScript script;
    };

    void loop();
    void schedule(TimePoint due, std::string dialogId, std::string name, std::function<void()> run);
    void startTyping(const std::string& dialogId);
    void reply(const std::string& dialogId);
    // Sends one reply of the script: a text, a shared photo or the card.
    void send(const std::string& dialogId, const std::string& agentId, const std::string& reply);

    MessagingService& service_;
    const ServiceClock& clock_;
    ObjectStore* photos_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::mutex runMutex_;  // one step at a time, in order, whether the thread or a flush runs it
    AgentScript defaults_;
    std::map<std::string, AgentScript> scripts_;
    std::map<Key, Step> steps_;
    std::map<std::string, PendingReply> pendingReplies_;
    std::map<std::string, int> repliesSent_;
    std::uint64_t order_ = 0;
    bool paused_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace orvanta::backend
