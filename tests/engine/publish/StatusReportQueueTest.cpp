// What the report queue remembers of a conversation's answered sequences: runs of consecutive
// numbers, so its memory stays flat as messages keep coming, and no sequence is reported twice
// whatever order they are asked and answered in.
#include "engine/publish/SequenceRuns.h"
#include "engine/publish/StatusReportQueue.h"
#include "session/network/ORVConnectionError.h"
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
            [this](const StatusReportQueue::Outcome& outcome) {
                ++(outcome.unanswered.empty() ? completions : failures);
            });
    }

    // Answers the last report sent, as passed.
    void pass() {
        ASSERT_FALSE(sent.empty());
        auto answered = sent.back().answered;
        answered(std::nullopt);
        runUntilIdle();
    }

    // A caller of its own, named: what it hears is kept in `outcomes`.
    void ask(const std::string& name, std::vector<std::int64_t> sequences, const std::string& status,
             bool joinable = true) {
        queue.enqueue(
            "C1", status, std::move(sequences), joinable,
            [this](const StatusReportQueue::Sequences& names, StatusReportQueue::Answered answered) {
                sent.push_back({names, std::move(answered)});
                return true;
            },
            [this, name](const StatusReportQueue::Outcome& outcome) {
                // "<name>: answered [..]", then ", not [..] (<the refusal's HTTP status>)" when some were not.
                std::string heard = name + ": answered " + ::testing::PrintToString(outcome.answered);
                if (!outcome.unanswered.empty()) {
                    heard += ", not " + ::testing::PrintToString(outcome.unanswered) + " (" +
                             std::to_string(outcome.error ? httpStatusOf(*outcome.error).value_or(0) : -1) + ")";
                }
                outcomes.push_back(heard);
            });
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
    std::vector<std::string> outcomes;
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
    queue.enqueue("C1", "ACCEPT", {8}, true, unsendable, nullptr);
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

// A READ that waited behind the ACCEPT of the same message loses that message when the ACCEPT
// ends without passing (refused for good, or out of tries). A caller is told done only for what
// left and was answered: one that asked the lost message hears it failed, even when the rest of
// the READ it joined passed; what was refused for good is not done when asked again either.
TEST_F(StatusReportQueueTest, ACallerHearsDoneOnlyForWhatLeftAndWasAnswered) {
    struct Case {
        const char* name;
        long status;  // the back end's answer to every try of ACCEPT[1]
        int tries;
    };
    const Case cases[] = {{"400", 400, 1}, {"404", 404, 1}, {"503 until the tries end", 503, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        queue.reset();
        sent.clear();
        outcomes.clear();
        ask("accept 1", {1}, "ACCEPT");
        ask("read 1", {1}, "READ");
        ask("read 2", {2}, "READ");
        ask("read 1 and 2", {1, 2}, "READ");
        ASSERT_EQ(sent.size(), 1u);
        // The waits of the back-off between tries.
        const double waits[] = {3, 6, 12, 24, 0};
        for (int attempt = 1; attempt <= c.tries; ++attempt) {
            ASSERT_EQ(sent.size(), static_cast<std::size_t>(attempt));
            sent.back().answered(makeRefusedAnswerError(c.status));
            runUntilIdle();
            advance(waits[attempt - 1]);
        }
        ASSERT_EQ(sent.size(), static_cast<std::size_t>(c.tries + 1)) << ::testing::PrintToString(outcomes);
        EXPECT_EQ(sent.back().sequences, (StatusReportQueue::Sequences{2}));
        pass();
        const auto not1 = ", not { 1 } (" + std::to_string(c.status) + ")";
        EXPECT_EQ(outcomes, (std::vector<std::string>{"accept 1: answered {}" + not1, "read 1: answered {}" + not1,
                                                      "read 2: answered { 2 }",
                                                      "read 1 and 2: answered { 2 }" + not1}));
        if (c.status == 503) continue;
        // Refused for good stays refused: asked again, nothing goes and the caller hears it was not answered.
        ask("accept 1 again", {1}, "ACCEPT");
        ask("read 1 again", {1}, "READ");
        EXPECT_EQ(sent.size(), static_cast<std::size_t>(c.tries + 1));
        EXPECT_EQ(std::vector<std::string>(outcomes.end() - 2, outcomes.end()),
                  (std::vector<std::string>{"accept 1 again: answered {}" + not1, "read 1 again: answered {}" + not1}));
    }
}

// A caller whose sequences are carried by several reports hears once, when the last of them
// ended, however the reports ended and in whatever order.
TEST_F(StatusReportQueueTest, ACallerWhoseSequencesAreInSeveralReportsHearsOnce) {
    ask("accept 1", {1}, "ACCEPT");
    ask("accept 3", {3}, "ACCEPT");
    ask("read 1 and 2", {1, 2}, "READ");
    ask("action 9", {9}, "ACTION", false);  // not joined: the READ of 3 is a report of its own
    ask("read 3", {3}, "READ");
    ask("read 1 and 3", {1, 3}, "READ");
    const auto refused = makeRefusedAnswerError(400);
    ASSERT_EQ(sent.size(), 1u);
    sent.back().answered(refused);  // ACCEPT[1]: READ[1, 2] goes on as READ[2]
    runUntilIdle();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent.back().sequences, (StatusReportQueue::Sequences{3}));
    sent.back().answered(refused);  // ACCEPT[3]: READ[3] ends with it
    runUntilIdle();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent.back().sequences, (StatusReportQueue::Sequences{2}));
    pass();
    pass();  // ACTION[9]
    EXPECT_EQ(sent.size(), 4u);
    EXPECT_EQ(outcomes, (std::vector<std::string>{
                            "accept 1: answered {}, not { 1 } (400)", "accept 3: answered {}, not { 3 } (400)",
                            "read 3: answered {}, not { 3 } (400)", "read 1 and 3: answered {}, not { 1, 3 } (400)",
                            "read 1 and 2: answered { 2 }, not { 1 } (400)", "action 9: answered { 9 }"}));
}

}  // namespace
}  // namespace orvanta::testing
