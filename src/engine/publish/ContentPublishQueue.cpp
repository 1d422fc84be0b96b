/*
 * Publishes events one at a time per lane, starting the next when the callback handed to the
 * previous publish is called. Both enqueue and ended lead into sendNext, the one place where an
 * event is taken off to be sent. A held place is an ordinary entry whose publish waits until fill
 * or letGo settles it. Callbacks and places remember the generation they began in, so after a
 * reset they no longer touch the lanes. This state has no lock and relies on the main queue.
 */
#include "engine/publish/ContentPublishQueue.h"

#include "platform/dispatch/Queue.h"

#include <memory>
#include <utility>

namespace orvanta {

void ContentPublishQueue::enqueue(const std::string& lane, Publish publish, GiveUp giveUp) {
    platform::dispatch::assertMain("ContentPublishQueue::enqueue");
    lanes_[lane].waiting.push_back({std::move(publish), std::move(giveUp)});
    sendNext(lane);
}

std::shared_ptr<ContentPublishQueue::Place> ContentPublishQueue::hold(const std::string& lane) {
    platform::dispatch::assertMain("ContentPublishQueue::hold");
    auto place = std::make_shared<Place>(lane, generation_);
    // An event that fills the place before the lane reaches it is kept by the lane, whoever still
    // holds the place: the caller that filled it may drop it at once.
    const auto parked = place->parked_;
    // A strong reference in the lane would keep the place alive, and dropping the last holder
    // would no longer release the lane.
    const std::weak_ptr<Place> weak = place;
    enqueue(
        lane,
        [weak, parked](Ended ended) {
            // Three cases when the lane gets here: an event already parked is published, a place
            // dropped or let go ends at once, and a place still open stores the callback and keeps
            // the lane under way.
            if (*parked) {
                auto publish = std::move((*parked)->publish);
                parked->reset();
                publish(std::move(ended));
                return;
            }
            const auto held = weak.lock();
            if (!held || held->letGo_) {
                ended();
            } else {
                held->ended_ = std::move(ended);
            }
        },
        [weak, parked] {
            // Makes a later fill join the lane's end, since this entry has left the queue.
            if (const auto held = weak.lock()) held->off_ = true;
            if (!*parked) return;
            auto giveUp = std::move((*parked)->giveUp);
            parked->reset();
            giveUp();
        });
    return place;
}

void ContentPublishQueue::fill(const std::shared_ptr<Place>& place, Publish publish, GiveUp giveUp) {
    platform::dispatch::assertMain("ContentPublishQueue::fill");
    if (place->filled_ || place->letGo_ || place->off_ || place->generation_ != generation_) {
        enqueue(place->lane_, std::move(publish), std::move(giveUp));
        return;
    }
    place->filled_ = true;
    if (!place->ended_) {
        *place->parked_ = Event{std::move(publish), std::move(giveUp)};
        return;
    }
    // Emptying ended_ here keeps the destructor from ending the same turn again.
    publish(std::exchange(place->ended_, nullptr));
}

void ContentPublishQueue::letGo(const std::shared_ptr<Place>& place) {
    if (!place || place->filled_ || place->letGo_) return;
    place->letGo_ = true;
    // If the lane has not arrived yet there is nothing to call, and letGo_ makes its entry end on
    // arrival.
    if (auto ended = std::exchange(place->ended_, nullptr)) ended();
}

ContentPublishQueue::Place::~Place() {
    // On a later turn: a holder may drop it in the middle of its own work.
    if (ended_) platform::dispatch::Queue::main().async(std::move(ended_));
}

std::vector<ContentPublishQueue::GiveUp> ContentPublishQueue::takeWaiting(const std::string& lane) {
    std::vector<GiveUp> taken;
    const auto found = lanes_.find(lane);
    if (found == lanes_.end()) return taken;
    // The give-ups are returned, not run, so the caller has to call them. The event under way is
    // not among them.
    for (auto& event : std::exchange(found->second.waiting, {})) taken.push_back(std::move(event.giveUp));
    return taken;
}

std::vector<ContentPublishQueue::GiveUp> ContentPublishQueue::takeAllWaiting() {
    std::vector<GiveUp> taken;
    for (auto& [lane, events] : lanes_)
        for (auto& event : std::exchange(events.waiting, {})) taken.push_back(std::move(event.giveUp));
    return taken;
}

void ContentPublishQueue::reset() {
    lanes_.clear();
    ++generation_;
}

void ContentPublishQueue::sendNext(const std::string& lane) {
    const std::uint64_t generation = generation_;
    auto found = lanes_.find(lane);
    // An event that ends inside its own publish comes back here through ended; it returns at once
    // and the running loop takes the next event.
    if (found == lanes_.end() || found->second.sending) return;
    found->second.sending = true;
    // A loop rather than a call from each end: events that end at once do not nest.
    while (found != lanes_.end() && !found->second.underWay && !found->second.waiting.empty()) {
        Publish publish = std::move(found->second.waiting.front().publish);
        found->second.waiting.pop_front();
        found->second.underWay = true;
        auto once = std::make_shared<bool>(false);
        publish([this, lane, generation, once] {
            // A second call must not free the lane while a later event is under way.
            if (std::exchange(*once, true)) return;
            ended(lane, generation);
        });
        // The publish may have reset the queue.
        if (generation != generation_) return;
        found = lanes_.find(lane);
    }
    if (found == lanes_.end()) return;
    found->second.sending = false;
    // Idle lanes are removed, so the map does not grow with every conversation.
    if (!found->second.underWay && found->second.waiting.empty()) lanes_.erase(found);
}

void ContentPublishQueue::ended(const std::string& lane, std::uint64_t generation) {
    if (generation != generation_) return;
    const auto found = lanes_.find(lane);
    if (found == lanes_.end()) return;
    found->second.underWay = false;
    sendNext(lane);
}

}  // namespace orvanta
