/*
 * Checks how a parsed page counts its title, description and image: those present, and those
 * present with text.
 */
#include "persistence/services/HTMLParsedResponse.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanta::testing {
namespace {

TEST(HTMLParsedResponseTest, CountsTitleDescriptionAndImageOnly) {
    struct Case {
        HTMLParsedResponse page;
        int nonNil;
        int nonEmpty;
    };
    // In the first row the empty title counts as present but not as non-empty, giving 3 and 2; url
    // and siteName add nothing.
    const Case cases[] = {
        {{.url = "u", .title = "", .description = "d", .imageURL = "i", .siteName = "s"}, 3, 2},
        {{.url = "u", .siteName = "s"}, 0, 0},
        {{.title = "t", .imageURL = ""}, 2, 1},
        {{.title = "", .description = "", .imageURL = ""}, 3, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.page.numberOfNonNil(), c.nonNil);
        EXPECT_EQ(c.page.numberOfNonEmpty(), c.nonEmpty);
    }
}

}  // namespace
}  // namespace orvanta::testing
