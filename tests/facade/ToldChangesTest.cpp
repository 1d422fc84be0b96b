#include "facade/ToldChanges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta {
namespace {

TEST(ToldChangesTest, EachChangeIsToldOnceWhateverRepeatsIt) {
    // The reports as they come, each with whether it is a change to tell.
    struct Report {
        const char* conversation;
        enum { typing, timeToRespond } kind;
        double value;  // typing: 1 or 0
        bool told;
    };
    const std::vector<Report> reports = {
        {"c1", Report::typing, 0, false},  // not typing is where a conversation starts
        {"c1", Report::typing, 1, true},
        {"c1", Report::typing, 1, false},  // the same change by its second road
        {"c1", Report::timeToRespond, 1000, true},
        {"c1", Report::timeToRespond, 1000, false},
        {"c1", Report::typing, 0, true},
        {"c1", Report::typing, 0, false},
        {"c1", Report::timeToRespond, 2000, true},
        {"c1", Report::timeToRespond, 1000, true},  // back to an earlier time is a change too
        // A new conversation starts afresh: the same time is its first.
        {"c2", Report::timeToRespond, 1000, true},
        {"c2", Report::typing, 1, true},
        {"c2", Report::typing, 0, true},
    };
    ToldChanges told;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const auto& r = reports[i];
        SCOPED_TRACE(i);
        const bool changed = r.kind == Report::typing ? told.typingChanged(r.conversation, r.value != 0)
                                                       : told.timeToRespondChanged(r.conversation, r.value);
        EXPECT_EQ(changed, r.told);
    }
}

}  // namespace
}  // namespace orvanta
