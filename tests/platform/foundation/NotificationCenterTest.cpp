/*
 * Checks how observers are matched, ordered, removed and protected during a post, by having
 * callbacks append to local variables that the test compares afterwards. Most cases run on one
 * thread. Two others hold a post open inside its first observer with a pair of promises, so that a
 * removal or an owner's death on the test thread falls exactly between two callbacks. The last
 * case covers the log sink, which is global and must be uninstalled before the vector it writes to
 * goes away.
 */
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformLog.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using platform::foundation::ObserverToken;

TEST(NotificationCenter, RunsMatchingObserversSynchronouslyOnThePostingThreadInOrder) {
    NotificationCenter center;
    std::vector<std::string> calls;
    std::thread::id observedOn;
    center.addObserver("A", [&](const Notification& n) {
        observedOn = std::this_thread::get_id();
        calls.push_back("a1:" + std::any_cast<std::string>(n.object) + ":" +
                        std::to_string(std::any_cast<int>(n.userInfo.at("count"))));
    });
    center.addObserver("B", [&](const Notification&) { calls.push_back("b"); });
    // Registered between the two observers of A, so the expected order a1, all, a2 shows one
    // common registration order rather than separate groups for named and catch-all observers.
    center.addObserver("", [&](const Notification& n) { calls.push_back("all:" + n.name); });
    center.addObserver("A", [&](const Notification&) { calls.push_back("a2"); });

    std::thread poster([&] {
        // The sender is spelled as std::string because any_cast in the observer needs the exact
        // stored type; a bare literal would be held as a char pointer and the cast would throw.
        center.post("A", std::string("sender"), {{"count", 3}});
        // Everything ran before post returned.
        EXPECT_EQ(calls.size(), 3u);
        EXPECT_EQ(observedOn, std::this_thread::get_id());
    });
    // Joining first is what lets the test thread read calls without a lock.
    poster.join();
    EXPECT_EQ(calls, (std::vector<std::string>{"a1:sender:3", "all:A", "a2"}));

    calls.clear();
    center.post("C");
    EXPECT_EQ(calls, (std::vector<std::string>{"all:C"}));
}

TEST(NotificationCenter, RemovedObserversAreNotCalled) {
    NotificationCenter center;
    // Only the address of owner matters; it is the key under which both registrations are later
    // removed.
    int owner = 0;
    std::vector<std::string> calls;
    auto token = center.addObserver("N", [&](const Notification&) { calls.push_back("token"); });
    center.addObserver(&owner, "N", [&](const Notification&) { calls.push_back("owned1"); });
    center.addObserver(&owner, "", [&](const Notification&) { calls.push_back("owned2"); });
    center.addObserver("N", [&](const Notification&) { calls.push_back("kept"); });

    center.removeObserver(token);
    // One call drops both of this owner's registrations, although they were made under different
    // names.
    center.removeObserver(&owner);
    center.removeObserver(ObserverToken{});  // no-op
    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"kept"}));
    EXPECT_EQ(center.observerCount(), 1u);

    center.removeAllObservers();
    center.post("N");
    // The vector was not cleared, so a size of 1 is still the "kept" entry of the earlier post.
    EXPECT_EQ(calls.size(), 1u);
}

TEST(NotificationCenter, ObserverWhoseOwnerIsGoneIsSkippedAndDropped) {
    NotificationCenter center;
    int calls = 0;
    auto owner = std::make_shared<int>(1);
    center.addObserver(std::weak_ptr<void>(owner), "N", [&](const Notification&) { ++calls; });
    center.post("N");
    EXPECT_EQ(calls, 1);

    owner.reset();
    center.post("N");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center.observerCount(), 0u);

    // An owner can also remove its weakly held observers by address.
    auto second = std::make_shared<int>(2);
    center.addObserver(std::weak_ptr<void>(second), "N", [&](const Notification&) { ++calls; });
    // second is still alive here, so the silence that follows can come only from the removal and
    // not from an expired owner.
    center.removeObserver(second.get());
    center.post("N");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, ObserversMayChangeRegistrationsAndPostWhileBeingCalled) {
    NotificationCenter center;
    std::vector<std::string> calls;
    // Declared before the first observer because that lambda captures it by reference; it gets its
    // token before the post reads it.
    ObserverToken later;
    center.addObserver("N", [&](const Notification&) {
        calls.push_back("first");
        center.removeObserver(later);
        center.addObserver("N", [&](const Notification&) { calls.push_back("added"); });
        // A nested post from inside a callback would hang if the center held a non-recursive lock
        // while calling observers.
        center.post("Inner");
    });
    later = center.addObserver("N", [&](const Notification&) { calls.push_back("later"); });
    center.addObserver("Inner", [&](const Notification&) { calls.push_back("inner"); });

    center.post("N");
    // Removed during the post: not called; added during the post: called from the next one.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "inner"}));
}

TEST(NotificationCenter, ObserverRemovedFromAnotherThreadDuringAPostIsNotCalledAfterwards) {
    NotificationCenter center;
    std::promise<void> firstRunning;
    std::promise<void> removed;
    bool secondCalled = false;
    center.addObserver("N", [&](const Notification&) {
        // A promise can be set only once, so this observer supports a single post; a second one
        // would throw.
        firstRunning.set_value();
        removed.get_future().wait();
    });
    auto second = center.addObserver("N", [&](const Notification&) { secondCalled = true; });

    std::thread poster([&] { center.post("N"); });
    firstRunning.get_future().wait();
    center.removeObserver(second);  // the post has already taken its list of observers
    removed.set_value();
    poster.join();
    EXPECT_FALSE(secondCalled);
}

TEST(NotificationCenter, WeakOwnerDyingOnAnotherThreadDuringAPostStopsItsObserver) {
    NotificationCenter center;
    std::promise<void> firstRunning;
    std::promise<void> released;
    bool ownedCalled = false;
    auto owner = std::make_shared<int>(0);
    center.addObserver("N", [&](const Notification&) {
        firstRunning.set_value();
        released.get_future().wait();
    });
    center.addObserver(std::weak_ptr<void>(owner), "N", [&](const Notification&) { ownedCalled = true; });

    std::thread poster([&] { center.post("N"); });
    firstRunning.get_future().wait();
    // Drops the last strong reference while the first observer is blocked, so the owner has to be
    // checked just before its own callback, not only when the post begins.
    owner.reset();
    released.set_value();
    poster.join();
    EXPECT_FALSE(ownedCalled);
}

TEST(PlatformLog, GoesToTheInstalledSinkOnlyAndIsSilentByDefault) {
    using platform::foundation::PlatformLogLevel;
    platform::foundation::platformLog(PlatformLogLevel::Error, "nobody listens");
    std::vector<std::pair<PlatformLogLevel, std::string>> lines;
    platform::foundation::setPlatformLogSink(
        [&](PlatformLogLevel level, std::string_view text) { lines.emplace_back(level, std::string(text)); });
    platform::foundation::platformLog(PlatformLogLevel::Warning, "malformed");
    // The sink captures lines by reference, so it has to be gone before the vector is destroyed.
    platform::foundation::setPlatformLogSink(nullptr);
    platform::foundation::platformLog(PlatformLogLevel::Warning, "dropped");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, PlatformLogLevel::Warning);
    EXPECT_EQ(lines[0].second, "malformed");
}
