/*
 * Checks what pressing a button on an agent's card leads to: links opened, texts sent, a click
 * report to the back end, a map shown, or a card drawn again. The fixture's showWithCard stores
 * one card with sequence 7 and opens the screen on it. Tests then either tap the button views in
 * the row or call the screen's cell callback directly with actions of their own. Outcomes are read
 * from the application's opened addresses, the transport's envelopes and the opened map items,
 * mostly after runUntilIdle has let queued work finish. The address rule is tested at the end
 * without a screen.
 */
#include "ConversationScreenFixture.h"

#include "cells/CellLinkOpener.h"
#include "content/StructuredContentViewsTestSupport.h"
#include "content/views/StructuredContentButton.h"

#include "content/cells/RemoteMessageStructuredContentContainerCell.h"
#include "content/model/StructuredContentButtonItem.h"
#include "content/model/StructuredContentClick.h"
#include "content/model/StructuredContentItemContainer.h"
#include "content/model/StructuredContentLayoutItem.h"
#include "content/model/StructuredContentLinkAction.h"
#include "content/model/StructuredContentNavigateAction.h"
#include "content/model/StructuredContentPublishTextAction.h"
#include "content/model/StructuredContentTextItem.h"
#include "platform/maps/MapItem.h"
#include "screens/conversation/ConversationStructuredContent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <numbers>

namespace orvanta::testing {
namespace {

using Actions = std::vector<std::shared_ptr<StructuredContentAction>>;
using json = nlohmann::json;

class StructuredContentTapsTest : public ConversationScreenTest {
protected:
    void SetUp() override {
        ConversationScreenTest::SetUp();
        // Opened map items are recorded in static state, so they are cleared before and after the
        // test to keep its counts its own.
        platform::maps::MapItem::reset();
        // Cards are stored archived, as the library's start-up arranges.
        StructuredContentItemContainer::registerArchiveClasses();
    }
    void TearDown() override {
        // A test's confirmation handler may capture its local variables by reference. It is
        // removed before the base tear-down, which still runs queued work.
        CellLinkOpener::setConfirmation({});
        platform::maps::MapItem::reset();
        ConversationScreenTest::TearDown();
    }

    // An agent's card with one button, stored in the conversation with its sequence.
    std::shared_ptr<QVMessageEntity> card(const std::shared_ptr<QVConversationEntity>& conversation, std::int64_t sequence,
                                          std::vector<Actions> buttons = {Actions{}}) {
        auto message = agentMessage(conversation, sequence, kNow - 30, Status::read);
        // Replaces the remoteUser type that agentMessage gave. The type is the cell's reuse
        // identifier, and the tests expect that cell class in the card's row.
        message->setMessageType(std::string(RemoteMessageStructuredContentContainerCell::reuseIdentifier));
        std::vector<std::shared_ptr<StructuredContentItem>> items{
            std::make_shared<StructuredContentTextItem>("Choose a plan", std::nullopt, std::nullopt, nullptr)};
        // One button per action list, in the given order after the text. Titles and metadata are
        // the same on all of them, so position is what tells them apart. The default argument
        // holds one empty list, which gives one button without actions, not a card without
        // buttons.
        for (auto& actions : buttons) {
            items.push_back(std::make_shared<StructuredContentButtonItem>(
                std::string("Gold"), std::nullopt, std::nullopt,
                std::make_shared<StructuredContentClick>(std::vector<json>{{{"id", "plan-gold"}}}, std::move(actions))));
        }
        message->setStructuredContentItemContainer(std::make_shared<StructuredContentItemContainer>(
            std::make_shared<StructuredContentLayoutItem>(StructuredContentItemType::vertical, std::move(items))));
        return message;
    }

    // The card is saved before the screen opens, so it is in the list from the start. The
    // conversation is returned for tests that count its messages.
    std::shared_ptr<QVConversationEntity> showWithCard(std::vector<Actions> buttons = {Actions{}}) {
        // The back end answers each report, so the next one of the conversation can leave.
        network->standingSendAnswer = FakeNetworkConnection::ok(nlohmann::json::object());
        auto conversation = makeConversation();
        shown = card(conversation, 7, std::move(buttons));
        save();
        show();
        return conversation;
    }

    // Indexes into the transport's record of the envelopes that carry the text, or the ACTION.
    std::vector<std::size_t> sentWith(const std::string& marker) const {
        // Gives positions rather than envelopes, so that callers can compare them to learn what
        // was sent first. The marker is matched against the raw JSON text; put quotes in it to
        // match a whole string.
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < network->sent.size(); ++i)
            if (network->sent[i].envelope.dump().find(marker) != std::string::npos) out.push_back(i);
        return out;
    }
    // Depth first, in the order of the keys, which this JSON type keeps sorted: in
    // {"a":{"metadata":1},"metadata":2} the search goes into "a" first and returns 1. The pointer
    // leads into the value passed in, so that value must outlive it; nullptr means the key is
    // nowhere.
    static const json* find(const json& value, const std::string& key) {
        if (value.is_object()) {
            for (const auto& [name, item] : value.items()) {
                if (name == key) return &item;
                if (const auto* inner = find(item, key)) return inner;
            }
        } else if (value.is_array()) {
            for (const auto& item : value)
                if (const auto* inner = find(item, key)) return inner;
        }
        return nullptr;
    }

    static std::shared_ptr<StructuredContentAction> link(const std::string& uri) {
        return std::make_shared<StructuredContentLinkAction>(uri, std::string("app://deep"));
    }
    static std::shared_ptr<StructuredContentAction> say(const std::string& text) {
        return std::make_shared<StructuredContentPublishTextAction>(text);
    }

    // The card stored by showWithCard; null until it is called.
    std::shared_ptr<QVMessageEntity> shown;
};

TEST_F(StructuredContentTapsTest, ShownCardsReportTheirTapsToTheScreen) {
    showWithCard();
    const auto path = screen->qvFetchedResultsController->indexPath(QVListObject(shown));
    ASSERT_TRUE(path);
    // The cast is a check too: it gives null if the row was filled with another class of cell.
    auto cell = std::dynamic_pointer_cast<RemoteMessageStructuredContentContainerCell>(
        screen->tableView()->cellForRow(platform::ui::IndexPath{path->section, path->row}));
    ASSERT_TRUE(cell);
    // The cell refers to its delegate weakly, so the link is locked first; the screen is cast to
    // the delegate type so that both sides compare as the same pointer type.
    EXPECT_EQ(cell->structuredContentCellDelegate.lock(),
              std::static_pointer_cast<RemoteMessageStructuredContentContainerCellDelegate>(screen));
}

// A card's button takes the road of a link in a message's text: a web page opens, any other
// scheme only once the host has been asked and agreed.
TEST_F(StructuredContentTapsTest, ACardButtonsLinkOtherThanTheWebOpensOnlyWhenTheHostAgrees) {
    std::vector<std::string> asked;
    std::vector<CellLinkOpener::Decision> answers;
    // The decision is stored instead of answered, which leaves the press pending and lets the test
    // look at the state before, between and after the answers.
    CellLinkOpener::setConfirmation([&](const std::string& url, CellLinkOpener::Decision decision) {
        asked.push_back(url);
        answers.push_back(std::move(decision));
    });
    auto& application = platform::ui::Application::shared();
    struct Case {
        const char* uri;
        bool asks;
    };
    const Case cases[] = {{"app://order/7", true},
                          {"file:///etc/passwd", true},
                          {"javascript:alert(document.cookie)", true},
                          {"https://shop.example/gold", false}};
    std::vector<Actions> buttons;
    // Button i gets the link of case i; the loop below depends on this pairing.
    for (const Case& c : cases) buttons.push_back({link(c.uri)});
    showWithCard(std::move(buttons));
    const auto path = screen->qvFetchedResultsController->indexPath(QVListObject(shown));
    ASSERT_TRUE(path);
    auto cell = screen->tableView()->cellForRow(platform::ui::IndexPath{path->section, path->row});
    ASSERT_TRUE(cell);
    const auto pressable = viewsOf<StructuredContentButton>(*cell);
    // Stops the test unless there is one button view per case, since the views are indexed by case
    // number below.
    ASSERT_EQ(pressable.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.uri);
        const auto opened = [&application, before = application.openedURLs().size()] {
            const auto& all = application.openedURLs();
            return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        };
        asked.clear();
        // With the earlier answers gone, index 0 is this case's first question and index 1 its
        // second.
        answers.clear();
        ASSERT_TRUE(pressable[i]->simulateTap());
        runUntilIdle();
        if (!c.asks) {
            EXPECT_TRUE(asked.empty());
            EXPECT_EQ(opened(), std::vector<std::string>{c.uri});
            continue;
        }
        ASSERT_EQ(asked, std::vector<std::string>{c.uri}) << "the host is asked";
        EXPECT_TRUE(opened().empty()) << "nothing opens before the host agrees";
        answers[0](false);
        runUntilIdle();
        EXPECT_TRUE(opened().empty()) << "a refusal opens nothing";
        // Pressed again, and this time the host agrees.
        ASSERT_TRUE(pressable[i]->simulateTap());
        runUntilIdle();
        // A refusal is not remembered: the second press has to ask again. The count is asserted
        // because answers[1] is used next.
        ASSERT_EQ(answers.size(), 2u);
        answers[1](true);
        runUntilIdle();
        EXPECT_EQ(opened(), std::vector<std::string>{c.uri});
    }
}

TEST_F(StructuredContentTapsTest, ActionsRunInOrderAndTheClickReachesTheBackEndWithItsMetadata) {
    showWithCard();
    auto& application = platform::ui::Application::shared();
    // The type entry is not in the metadata stored with the card's button, so finding it in the
    // report shows that the report carries what the callback was given.
    const json metadata = json::array({{{"type", "ExternalId"}, {"id", "plan-gold"}}});

    screen->structuredContentContainerCellDidPress({say("I want gold"), link("https://shop.example/gold"), say("now")},
                                                   std::vector<json>(metadata.begin(), metadata.end()), shown);
    runUntilIdle();
    EXPECT_EQ(application.openedURLs(), std::vector<std::string>{"https://shop.example/gold"});
    EXPECT_TRUE(application.canOpenQueries().empty()) << "a web page opens without asking";
    const auto first = sentWith("I want gold");
    // Quoted to match the text as a whole JSON string; without quotes a longer word such as "know"
    // would match too.
    const auto second = sentWith("\"now\"");
    const auto actions = sentWith("\"ACTION\"");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    ASSERT_EQ(actions.size(), 1u);
    // Positions in the transport's record stand for time, so a smaller index means sent earlier.
    EXPECT_LT(first[0], second[0]);
    EXPECT_LT(second[0], actions[0]) << "the click is reported after its actions";
    const auto& report = network->sent[actions[0]].envelope;
    ASSERT_TRUE(find(report, "metadata"));
    EXPECT_EQ(*find(report, "metadata"), metadata);
    ASSERT_TRUE(find(report, "sequenceList"));
    // 7 is the sequence showWithCard gave the card: the report names the message that was pressed,
    // not the texts sent by its actions.
    EXPECT_EQ(*find(report, "sequenceList"), json::array({7}));

    // Card actions and texts stay out of the log above DEBUG.
    for (const auto& record : logs->records()) {
        if (record.level < LogLevel::INFO) continue;
        EXPECT_EQ(record.text.find("I want gold"), std::string::npos) << record.text;
        EXPECT_EQ(record.text.find("shop.example"), std::string::npos) << record.text;
    }
}

TEST_F(StructuredContentTapsTest, EmptyOrUnusableActionsStillReportTheClick) {
    auto conversation = showWithCard();
    auto& application = platform::ui::Application::shared();
    application.setUrlHandler([](const std::string& url) { return url.rfind("allowed:", 0) == 0; });
    // The host agrees to whatever it is asked about: the system's answer alone decides here.
    CellLinkOpener::setConfirmation([](const std::string&, CellLinkOpener::Decision decision) { decision(true); });
    // Taken before the presses, so that any message made from an unusable text would show as a
    // difference.
    const std::size_t messagesBefore = conversation->conversationMessagesCount();

    // No action, no metadata: the ACTION still goes, without metadata.
    screen->structuredContentContainerCellDidPress({}, std::nullopt, shown);
    // Not an address, a scheme the host refuses, nothing left after the attachment mark, an
    // empty text: skipped, and the address the host accepts after them still opens.
    screen->structuredContentContainerCellDidPress(
        {link("not an address"), link("other://x"), say("\xEF\xBF\xBC"), say(""), link("allowed:thing")}, std::nullopt,
        shown);
    runUntilIdle();
    // Of three links in the second press one opens: a bad entry is passed over and does not stop
    // those after it.
    EXPECT_EQ(application.openedURLs(), std::vector<std::string>{"allowed:thing"});
    // Two texts were given, one made of U+FFFC alone (bytes EF BF BC) and one empty; the unchanged
    // count shows that neither became a message.
    EXPECT_EQ(conversation->conversationMessagesCount(), messagesBefore);
    const auto actions = sentWith("\"ACTION\"");
    // One report per press, not per action: the first press had no actions, the second had five.
    ASSERT_EQ(actions.size(), 2u);
    // Missing metadata leaves the key out altogether; an empty array or a null under it would be
    // found and fail here.
    EXPECT_FALSE(find(network->sent[actions[0]].envelope, "metadata"));
    // Mail and phone links take the message road; nothing opens from the card directly.
    screen->structuredContentContainerCellDidPress({link("mailto:help@shop.example")}, std::nullopt, shown);
    runUntilIdle();
    EXPECT_EQ(application.openedURLs(), std::vector<std::string>{"allowed:thing"});
    // The count is cumulative: two presses above and the mail link make three, so this press is
    // reported as well.
    EXPECT_EQ(sentWith("\"ACTION\"").size(), 3u);
}

TEST_F(StructuredContentTapsTest, NavigateOpensMapsCentredThereTenKilometresEachWay) {
    showWithCard();
    screen->structuredContentContainerCellDidPress({std::make_shared<StructuredContentNavigateAction>(48.85, 2.35)},
                                                   std::nullopt, shown);
    // Read without runUntilIdle: the map has to be open by the time the callback returns.
    const auto& opened = platform::maps::MapItem::openedItems();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_DOUBLE_EQ(opened[0].placemark.coordinate.latitude, 48.85);
    EXPECT_DOUBLE_EQ(opened[0].placemark.coordinate.longitude, 2.35);
    EXPECT_FALSE(opened[0].placemark.addressDictionary);
    EXPECT_FALSE(opened[0].name);
    // Both options are optional values and are dereferenced below, so the test stops here if
    // either is missing.
    ASSERT_TRUE(opened[0].options.mapCenter && opened[0].options.mapSpan);
    EXPECT_DOUBLE_EQ(opened[0].options.mapCenter->latitude, 48.85);
    const auto span = *opened[0].options.mapSpan;
    // 10 km is about 0.09 degrees of latitude; a degree of longitude is shorter at 48.85 N.
    EXPECT_NEAR(span.latitudeDelta, 0.0898, 0.0005);
    // The cosine of 48.85 degrees is about 0.658, so the longitude span is about 0.0898 / 0.658 =
    // 0.136 degrees. It is derived from the latitude span actually found, hence the much tighter
    // tolerance than the one above.
    EXPECT_NEAR(span.longitudeDelta, span.latitudeDelta / std::cos(48.85 * std::numbers::pi / 180.0), 1e-9);
}

TEST_F(StructuredContentTapsTest, ACardWhosePictureArrivedIsDrawnAgain) {
    auto conversation = showWithCard();
    const auto path = screen->qvFetchedResultsController->indexPath(QVListObject(shown));
    ASSERT_TRUE(path);
    const platform::ui::IndexPath row{path->section, path->row};
    auto cell = std::dynamic_pointer_cast<RemoteMessageStructuredContentContainerCell>(screen->tableView()->cellForRow(row));
    ASSERT_TRUE(cell);

    // A message without a row asks for nothing.
    auto elsewhere = card(makeConversation("C9", "B9", "handler-9"), 3);
    // The cell's message serves as a probe: emptied by hand, it comes back only if the row is
    // filled again.
    cell->message.reset();
    screen->structuredContentContainerNeedsReload(elsewhere);
    runUntilIdle();
    EXPECT_FALSE(cell->message);

    // The card's own row is filled again.
    screen->structuredContentContainerNeedsReload(shown);
    runUntilIdle();
    // Fetched again by its path, because a reload may put a different cell object in the row.
    auto redrawn = std::dynamic_pointer_cast<RemoteMessageStructuredContentContainerCell>(screen->tableView()->cellForRow(row));
    ASSERT_TRUE(redrawn);
    EXPECT_EQ(redrawn->message, shown);

    // Without the list controller nothing happens.
    redrawn->message.reset();
    // Moving out of the shared pointer leaves the screen's member null while the local variable
    // keeps the controller alive.
    auto list = std::move(screen->qvFetchedResultsController);
    screen->structuredContentContainerNeedsReload(shown);
    runUntilIdle();
    EXPECT_FALSE(redrawn->message);
    // Given back so that the screen has its list again when the fixture dismisses it.
    screen->qvFetchedResultsController = list;
}

TEST(StructuredContentAddressTest, OnlyWellFormedAddressesWithASchemeCount) {
    struct Case {
        const char* text;
        bool valid;
    };
    for (const auto& c : std::vector<Case>{{"https://shop.example/a?b=c#d", true},
                                           {"mailto:help@shop.example", true},
                                           {"myapp://open/item%20one", true},
                                           {"https://shop.example/a b", false},
                                           {"not an address", false},
                                           {"https://x/%zz", false},
                                           {"https://x/%4", false},
                                           {"/relative/path", false},
                                           {"", false},
                                           {"1http://x", false},
                                           {"https://x/\"quoted\"", false},
                                           {"https://x/\xC3\xA9", false}}) {
        // Uses EXPECT and prints the text, so one failing address is named and the rest are still
        // checked.
        EXPECT_EQ(ConversationStructuredContent::isValidURL(c.text), c.valid) << c.text;
    }
}

}  // namespace
}  // namespace orvanta::testing
