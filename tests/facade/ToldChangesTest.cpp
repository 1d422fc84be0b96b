#include "facade/ToldChanges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta {
namespace {

TEST(ToldChangesTest, EachChangeOfTheFollowedConversationIsToldOnceWhateverRepeatsIt) {
    // The reports as they come, each with whether it is a change to tell. Following another
    // conversation tells only that an agent told typing types no more.
    struct Report {
        const char* conversation;
        enum { follow, typing, timeToRespond } kind;
        double value;  // typing: 1 or 0
        bool told;
    };
    const std::vector<Report> reports = {
        {"c1", Report::typing, 1, false},  // nothing is followed yet
        {"c1", Report::follow, 0, false},
        {"c1", Report::typing, 0, false},  // not typing is where a conversation starts
        {"c1", Report::typing, 1, true},
        {"c1", Report::typing, 1, false},  // the same change by its second road
        {"c1", Report::follow, 0, false},  // still the same conversation
        {"c1", Report::typing, 1, false},
        {"c1", Report::timeToRespond, 1000, true},
        {"c1", Report::timeToRespond, 1000, false},
        {"c1", Report::typing, 0, true},
        {"c1", Report::typing, 0, false},
        {"c1", Report::timeToRespond, 2000, true},
        {"c1", Report::timeToRespond, 1000, true},  // back to an earlier time is a change too
        {"c0", Report::typing, 1, false},           // a conversation not followed changes nothing
        {"c0", Report::timeToRespond, 3000, false},
        {"c1", Report::typing, 1, true},
        // Another conversation takes its place: the agent of the one before types no more, and the
        // new one starts afresh: the same time is its first.
        {"c2", Report::follow, 0, true},
        {"c1", Report::typing, 0, false},
        {"c2", Report::typing, 0, false},
        {"c2", Report::timeToRespond, 1000, true},
        {"c2", Report::typing, 1, true},
        {"c2", Report::typing, 0, true},
        {"c3", Report::follow, 0, false},  // no agent typing to end
        // The followed conversation closed, none open: nothing is followed.
        {"c3", Report::typing, 1, true},
        {"", Report::follow, 0, true},
        {"", Report::typing, 1, false},
        {"c3", Report::typing, 1, false},
    };
    ToldChanges told;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const auto& r = reports[i];
        SCOPED_TRACE(i);
        bool changed = false;
        switch (r.kind) {
        case Report::follow:
            changed = told.follow(r.conversation);
            break;
        case Report::typing:
            changed = told.typingChanged(r.conversation, r.value != 0);
            break;
        case Report::timeToRespond:
            changed = told.timeToRespondChanged(r.conversation, r.value);
            break;
        }
        EXPECT_EQ(changed, r.told);
    }
}

}  // namespace
}  // namespace orvanta
