// What the report queue remembers of a conversation's answered sequences: runs of consecutive
// numbers, so its memory stays flat as messages keep coming, and no sequence is reported twice
// whatever order they are asked and answered in.
#include "engine/publish/SequenceRuns.h"
#include "engine/publish/StatusReportQueue.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvanta::testing {
namespace {

TEST(SequenceRunsTest, HoldsWhatWasInsertedAndNotErasedAsItsRuns) {
    // '+' inserts the sequence, '-' erases it, in this order.
    using Steps = std::vector<std::pair<char, std::int64_t>>;
    struct Case {
        const char* name;
        Steps steps;
        std::set<std::int64_t> held;
        std::size_t runs;
    };
    constexpr auto Lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto Highest = std::numeric_limits<std::int64_t>::max();
    const Case cases[] = {
        {"nothing", {}, {}, 0},
        {"in order", {{'+', 1}, {'+', 2}, {'+', 3}, {'+', 4}}, {1, 2, 3, 4}, 1},
        {"out of order, closing the gaps", {{'+', 5}, {'+', 1}, {'+', 3}, {'+', 2}, {'+', 4}}, {1, 2, 3, 4, 5}, 1},
        {"twice", {{'+', 2}, {'+', 2}, {'+', 3}, {'+', 3}}, {2, 3}, 1},
        {"with a gap", {{'+', 1}, {'+', 2}, {'+', 4}, {'+', 5}}, {1, 2, 4, 5}, 2},
        {"the first of a run erased", {{'+', 1}, {'+', 2}, {'+', 3}, {'-', 1}}, {2, 3}, 1},
        {"the last of a run erased", {{'+', 1}, {'+', 2}, {'+', 3}, {'-', 3}}, {1, 2}, 1},
        {"the middle erased: a gap", {{'+', 1}, {'+', 2}, {'+', 3}, {'-', 2}}, {1, 3}, 2},
        {"a gap closed and opened again", {{'+', 1}, {'+', 3}, {'+', 2}, {'-', 2}, {'+', 2}, {'-', 2}}, {1, 3}, 2},
        {"a run of one erased", {{'+', 1}, {'+', 3}, {'-', 3}}, {1}, 1},
        {"erased where nothing is", {{'+', 1}, {'+', 2}, {'-', 0}, {'-', 5}}, {1, 2}, 1},
        {"at the ends of the number range", {{'+', Highest}, {'+', Lowest}, {'+', Highest - 1}, {'-', Lowest}},
         {Highest - 1, Highest}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SequenceRuns runs;
        for (const auto& [step, sequence] : c.steps) {
            if (step == '+') {
                runs.insert(sequence);
            } else {
                runs.erase(sequence);
            }
        }
        for (std::int64_t probe = -1; probe <= 7; ++probe) {
            EXPECT_EQ(runs.contains(probe), c.held.count(probe) == 1) << probe;
        }
        for (const auto sequence : c.held) EXPECT_TRUE(runs.contains(sequence)) << sequence;
        EXPECT_EQ(runs.runCount(), c.runs);
    }
}

// A transport that records each report and lets the test answer it.
class StatusReportQueueTest : public ManualClockTest {
protected:
    struct Sent {
        StatusReportQueue::Sequences sequences;
        StatusReportQueue::Answered answered;
    };

    void ask(std::vector<std::int64_t> sequences, const std::string& status = "ACCEPT") {
        queue.enqueue(
            "C1", status, std::move(sequences), true,
            [this](const StatusReportQueue::Sequences& names, StatusReportQueue::Answered answered) {
                sent.push_back({names, std::move(answered)});
                return true;
            },
            [this] { ++completions; }, [this](const platform::foundation::Error&) { ++failures; });
    }

    // Answers the last report sent, as passed.
    void pass() {
        ASSERT_FALSE(sent.empty());
        auto answered = sent.back().answered;
        answered(std::nullopt);
        runUntilIdle();
    }

    // Every sequence that went out, in order.
    std::vector<std::int64_t> reported() const {
        std::vector<std::int64_t> all;
        for (const auto& report : sent) all.insert(all.end(), report.sequences.begin(), report.sequences.end());
        return all;
    }

    StatusReportQueue queue;
    std::vector<Sent> sent;
    int completions = 0;
    int failures = 0;
};

TEST_F(StatusReportQueueTest, TenThousandSequencesAnsweredInOrderAreRememberedAsOneRun) {
    constexpr int Messages = 10000;
    for (int sequence = 1; sequence <= Messages; ++sequence) {
        ask({sequence});
        ASSERT_EQ(sent.size(), static_cast<std::size_t>(sequence));
        pass();
        ASSERT_EQ(queue.rememberedRuns("C1", "ACCEPT"), 1u) << sequence;
    }
    EXPECT_EQ(completions, Messages);
    // Still remembered: asked again, nothing goes and the caller hears at once.
    ask({1, Messages / 2, Messages});
    EXPECT_EQ(sent.size(), static_cast<std::size_t>(Messages));
    EXPECT_EQ(completions, Messages + 1);
}

TEST_F(StatusReportQueueTest, SequencesAskedAndAnsweredOutOfOrderAreEachReportedOnce) {
    ask({5});
    ask({3});  // waits behind 5
    ask({4, 5});
    ask({1, 2, 3});
    ASSERT_EQ(sent.size(), 1u);
    pass();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].sequences, (StatusReportQueue::Sequences{3, 4, 1, 2}));
    ask({2, 6});  // 2 is under way: only 6 is new
    pass();
    ASSERT_EQ(sent.size(), 3u);
    pass();
    EXPECT_EQ(reported(), (std::vector<std::int64_t>{5, 3, 4, 1, 2, 6}));
    EXPECT_EQ(queue.rememberedRuns("C1", "ACCEPT"), 1u);
    EXPECT_EQ(completions, 5);
    EXPECT_EQ(failures, 0);

    // A report that could not leave lets its sequence go: asked again later, it is sent again,
    // and the gap it left closes once it passed.
    const auto unsendable = [](const StatusReportQueue::Sequences&, StatusReportQueue::Answered) { return false; };
    queue.enqueue("C1", "ACCEPT", {8}, true, unsendable, nullptr, nullptr);
    ask({7});
    pass();
    EXPECT_EQ(queue.rememberedRuns("C1", "ACCEPT"), 1u);
    ask({9});
    pass();
    EXPECT_EQ(queue.rememberedRuns("C1", "ACCEPT"), 2u);
    ask({8});
    pass();
    EXPECT_EQ(reported(), (std::vector<std::int64_t>{5, 3, 4, 1, 2, 6, 7, 9, 8}));
    EXPECT_EQ(queue.rememberedRuns("C1", "ACCEPT"), 1u);
}

}  // namespace
}  // namespace orvanta::testing
