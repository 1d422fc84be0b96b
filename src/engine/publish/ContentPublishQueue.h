#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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

    // A place held in a lane for an event that cannot leave yet (a photo while it goes up): the
    // events handed over after it wait behind it. It ends once: filled with its event, which leaves
    // in its turn, or let go (also when its last holder drops it), after which those behind it go
    // on. Main queue only.
    class Place;
    std::shared_ptr<Place> hold(const std::string& lane);
    // The event takes the (non-null) place. A place the lane no longer has (given up with the lane's waiting
    // events, dropped by reset(), filled or let go before) hands the event over at the lane's end.
    void fill(const std::shared_ptr<Place>& place, Publish publish, GiveUp giveUp);
    static void letGo(const std::shared_ptr<Place>& place);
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

class ContentPublishQueue::Place {
public:
    Place(std::string lane, std::uint64_t generation) : lane_(std::move(lane)), generation_(generation) {}
    // Dropped by its last holder without an event: let go.
    ~Place();
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    const std::string& lane() const { return lane_; }

private:
    friend class ContentPublishQueue;

    const std::string lane_;
    const std::uint64_t generation_;
    // Set once the lane reached the place and until its event leaves: what lets the lane go on.
    Ended ended_;
    // The event, when it came before the lane reached the place; shared with the lane's entry,
    // which runs it (or gives it up) also once the place itself is gone.
    const std::shared_ptr<std::optional<Event>> parked_ = std::make_shared<std::optional<Event>>();
    bool filled_ = false;
    bool letGo_ = false;
    // Given up with the lane's waiting events.
    bool off_ = false;
};

}  // namespace orvanta
