#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orvanta {

// The one owner of the consumer's content events on their way to the back end: per lane (a
// conversation), the events waiting and the one under way. A lane's events leave
// one at a time, in the order they were handed over: the next leaves once the one before was
// answered or given up, so the back end records a burst in the order it was written (each event
// is a request of its own, and requests side by side arrive in any order). A given-up event does
// not hold back the ones behind it. Lanes do not wait for each other. Main queue only.
class ContentPublishQueue {
public:
    // Puts the event on the wire, or gives it up; calls `ended` once, when it was answered or
    // given up (later, or at once).
    using Ended = std::function<void()>;
    using Publish = std::function<void(Ended ended)>;
    // Gives the event up without sending it.
    using GiveUp = std::function<void()>;

    // The event leaves when the ones handed over before it in the lane have ended.
    void enqueue(const std::string& lane, Publish publish, GiveUp giveUp);
    // Takes the lane's waiting events off, unsent: what gives each up, in order.
    std::vector<GiveUp> takeWaiting(const std::string& lane);
    // takeWaiting for every lane, lane after lane; the events under way stay.
    std::vector<GiveUp> takeAllWaiting();
    // Events waiting are dropped unsent; the lanes forget the ones under way, whose answers still
    // reach their callers.
    void reset();

private:
    struct Event {
        Publish publish;
        GiveUp giveUp;
    };
    struct Lane {
        std::deque<Event> waiting;
        bool underWay = false;
        // The loop in sendNext is running: an event that ends at once lets it go on.
        bool sending = false;
    };

    void sendNext(const std::string& lane);
    void ended(const std::string& lane, std::uint64_t generation);

    std::map<std::string, Lane> lanes_;
    // Ends of an earlier generation (before reset()) change nothing.
    std::uint64_t generation_ = 0;
};

}  // namespace orvanta
