/*
 * Tests how JSON cards become element trees: which members are accepted, what is dropped when
 * something is wrong, and which log lines result. A table pairs each card with the text
 * testing::describe makes of its tree and with the log lines expected. Other tests feed nesting
 * far beyond the limit, as text and as documents built in place, and check the result, the time or
 * the count of values walked. The last two go through the message type, whose parser is a shared
 * setting: install puts it in place and setContainerParser(nullptr) takes it out again.
 */
#include "StructuredContentTestSupport.h"

#include "content/model/StructuredContentButtonItem.h"
#include "content/model/StructuredContentClick.h"
#include "content/model/StructuredContentItemContainer.h"
#include "content/model/StructuredContentLayoutItem.h"
#include "content/model/StructuredContentPublishTextAction.h"
#include "content/model/StructuredContentTextItem.h"
#include "content/parser/StructuredContentJson.h"
#include "content/parser/StructuredContentParser.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedArchiverRegistry.h"
#include "protocol/GeneralResponseEvent.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace orvanta {
namespace {

using testing::LogCapture;
using Json = nlohmann::json;

class StructuredContentParserTest : public ::testing::Test {
protected:
    void SetUp() override { LogCapture::shared()->clear(); }

    // Each record as "LEVEL text", TRACE lines (colour reading) left out.
    static std::vector<std::string> logLines() {
        // Levels other than the two expected become OTHER, which matches no prefix in the table,
        // so a stray warning or error fails the comparison.
        std::vector<std::string> out;
        for (const auto& record : LogCapture::shared()->records()) {
            if (record.level == LogLevel::TRACE) continue;
            out.push_back(std::string(record.level == LogLevel::DEBUG  ? "DEBUG "
                                      : record.level == LogLevel::INFO ? "INFO "
                                                                       : "OTHER ") +
                          record.text);
        }
        return out;
    }
};

// These texts start with the level word that logLines puts in front. LogCapture::count takes the
// level as a separate argument, so its callers cut the six characters of "DEBUG " off with
// substr(6).
const std::string kNoClick = "INFO Can't create StructuredContentClick. Couldn't find JSON click)";
const std::string kNotLayout =
    "INFO Can't create StructuredContentLayoutItem for type which is not Vertical/Horizontal. Received type: ";
const std::string kLayoutType = "INFO Can't create StructuredContentLayoutItem. Layout type is not supported: ";
const std::string kItemType = "INFO Can't create StructuredContentItem. Item type is not supported: ";
const std::string kItemFailed = "DEBUG Failed to create StructuredContentItem from json: ";
const std::string kContainerFailed = "DEBUG Failed to create StructuredContentItemContainer from jsonContainer: ";
const std::string kActionType = "DEBUG Can't create StructuredContentAction. Action type is not supported: ";
const std::string kActionFailed = "DEBUG Failed to create StructuredContentAction from json: ";

// One row of the table. In tree, ltr or rtl shows a stated reading direction, (-) a missing title,
// and "none" a card refused whole. logPrefixes holds the starts of the lines in order, so an empty
// list demands that nothing but TRACE is logged.
struct Case {
    const char* name;
    const char* card;
    std::string tree;
    std::vector<std::string> logPrefixes;
};

// The lines follow the order of reading. The layout reader goes first, so a top-level element logs
// that it is no layout before it is read as an element, and an unknown type logs both refusals and
// then the container's. Within an element the click is looked up before a missing value is
// reported: {"type":"text"} logs the absent click, then the failure with its size of 15 bytes.
TEST_F(StructuredContentParserTest, CardsGiveTheirTreesAndLogLines) {
    // A refused object costs only itself, while a child or action that is no object empties the
    // whole list silently: text "a" beside null is gone too. A boolean accepts 1 and 0 but not 2
    // or "1". A coordinate must not be a text, yet true counts as 1 and a number out of range
    // becomes 0, so lo true with la -91 gives map(0,1). For links, a uri inside ios replaces the
    // outer one; ios without a uri leaves "own", but a uri of null or 3 there refuses the action
    // instead of falling back.
    const Case cases[] = {
        {"layout without elements", R"({"type":"vertical"})", "vertical ltr[]", {}},
        {"layout's own members are not kept",
         R"({"type":"horizontal","tooltip":"t","rtl":true,"style":{"bold":true},"click":{"actions":[{"type":"publishText","text":"x"}]},"elements":[]})",
         "horizontal ltr[]", {}},
        {"refused child is left out, siblings kept",
         R"({"type":"vertical","elements":[{"type":"text","text":"a"},{"type":"text"},{"type":"text","text":""}]})",
         "vertical ltr[text\"a\",text\"\"]", {kNoClick, kNoClick, kItemFailed + R"(<object, type "text", 15 bytes>)", kNoClick}},
        {"a non-object entry empties the children", R"({"type":"vertical","elements":[{"type":"text","text":"a"},null]})",
         "vertical ltr[]", {}},
        {"nested layout", R"({"type":"vertical","elements":[{"type":"horizontal","click":{},"elements":[{"type":"button"}]}]})",
         "vertical ltr[horizontal ltr[button(-)]]", {kNoClick}},
        {"kinds are case-sensitive",
         R"({"type":"vertical","elements":[{"type":"webView","url":"u"},{"type":"Text","text":"a"},{"type":"webview","url":"u"}]})",
         "vertical ltr[webview<u>]", {kItemType + "\"webView\"", kItemType + "\"Text\"", kNoClick}},
        {"top-level unknown kind", R"({"type":"Text","text":"a"})", "none",
         {kLayoutType + "\"Text\"", kItemType + "\"Text\"", kContainerFailed}},
        {"top-level without type", R"({})", "none", {kLayoutType + "<missing>", kItemType + "<missing>", kContainerFailed}},
        {"top-level type of another JSON type", R"({"type":{"a":1}})", "none",
         {kLayoutType + "<object>", kItemType + "<object>", kContainerFailed}},
        {"top-level element", R"({"type":"image","url":"https://i"})", "image<https://i>", {kNotLayout + "\"image\"", kNoClick}},
        {"top-level element missing its value", R"({"type":"image","url":5})", "none",
         {kNotLayout + "\"image\"", kNoClick, kItemFailed, kContainerFailed}},
        {"map coordinates: strict types, range rule",
         R"({"type":"vertical","elements":[{"type":"map","lo":"20","la":10},{"type":"map","lo":200,"la":10},{"type":"map","la":10},{"type":"map","lo":true,"la":-91}]})",
         "vertical ltr[map(10,0),map(0,1)]",
         {kNoClick, kItemFailed, kNoClick, kNoClick, kItemFailed, kNoClick}},
        {"booleans: true/false and the numbers 1 and 0",
         R"({"type":"vertical","elements":[{"type":"button","rtl":1},{"type":"button","rtl":0.0},{"type":"button","rtl":"true"},{"type":"button","rtl":"1"},{"type":"button","rtl":2},{"type":"button","rtl":false}]})",
         "vertical ltr[button(-) rtl,button(-) ltr,button(-),button(-),button(-),button(-) ltr]",
         {kNoClick, kNoClick, kNoClick, kNoClick, kNoClick, kNoClick}},
        {"which kinds keep click and style",
         R"({"type":"vertical","elements":[{"type":"text","text":"t","tooltip":"tip","click":{},"style":{}},{"type":"button","title":"b","style":{"bold":true},"click":{}},{"type":"linkPreview","url":"l","click":{}},{"type":"linkPreview","url":"l","title":"T","tooltip":7}]})",
         "vertical ltr[text\"t\" tip=tip style{},button(b) click{},linkPreview<l>(-),linkPreview<l>(T)]", {kNoClick}},
        {"publishText actions first, order otherwise kept",
         R"({"type":"button","click":{"actions":[{"type":"link","uri":"L"},{"type":"publishText","text":"P1"},{"type":"navigate","la":1,"lo":2},{"type":"publishText","text":"P2"}]}})",
         "button(-) click{publish:P1;publish:P2;link:L;navigate:1,2;}", {kNotLayout + "\"button\""}},
        {"bad actions drop only themselves",
         R"({"type":"button","click":{"actions":[{"type":"publishText","text":"a"},{"type":"Link","uri":"x"},{},{"type":"navigate","la":"1","lo":2},{"type":"navigate","la":91,"lo":2},{"type":"publishText","text":5},{"type":"publishText","text":""}]}})",
         "button(-) click{publish:a;publish:;navigate:0,2;}",
         {kNotLayout + "\"button\"", kActionType + "\"Link\"", kActionType + "<missing>", kActionFailed, kActionFailed}},
        {"one non-object action empties the list silently",
         R"({"type":"button","click":{"actions":[{"type":"publishText","text":"a"},"b"],"metadata":[{"k":1}]}})",
         "button(-) click{ meta=[{\"k\":1}]}", {kNotLayout + "\"button\""}},
        {"link rule",
         R"({"type":"button","click":{"actions":[{"type":"link","uri":"own","ios":{"uri":"deep"}},{"type":"link","uri":"own","ios":"x"},{"type":"link","uri":"own","ios":{}},{"type":"link","uri":"own","ios":{"uri":null}},{"type":"link","uri":"own","ios":{"uri":3}},{"type":"link"}]}})",
         "button(-) click{link:deep|deep;link:own;link:own;}",
         {kNotLayout + "\"button\"", kActionFailed, kActionFailed, kActionFailed}},
        {"ill-formed metadata is dropped, actions still read",
         R"({"type":"vertical","elements":[{"type":"button","click":{"metadata":{"a":1},"actions":[{"type":"publishText","text":"x"}]}},{"type":"button","click":{"metadata":[{"a":1},"s"]}}]})",
         "vertical ltr[button(-) click{publish:x;},button(-) click{}]", {}},
        {"style members by type",
         R"({"type":"text","text":"s","style":{"bold":1,"italic":"true","color":"#0F0","background-color":"red","size":"Large"}})",
         "text\"s\" style{bold;color=#00ff00ff;bg=#000000ff;}", {kNotLayout + "\"text\"", kNoClick}},
        {"style size and colour given as a number",
         R"({"type":"text","text":"s","style":{"size":"small","color":255}})", "text\"s\" style{size=small;}",
         {kNotLayout + "\"text\"", kNoClick}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture::shared()->clear();
        const auto container = StructuredContentParser::getStructuredContentLayoutContainer(Json::parse(c.card));
        EXPECT_EQ(testing::describe(container ? container->item : nullptr), c.tree);
        const auto lines = logLines();
        // A difference in count has to stop the test, since the loop below indexes both lists with
        // one counter. Only the start of each line is compared, so its tail is free unless a row
        // spells it out.
        ASSERT_EQ(lines.size(), c.logPrefixes.size()) << ::testing::PrintToString(lines);
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].substr(0, c.logPrefixes[i].size()), c.logPrefixes[i]) << lines[i];
    }
}

// {"type":"vertical","elements":[ ... ]} levels deep around one text, as text.
std::string nestedCard(int levels) {
    // One level takes 31 characters to open and 2 to close, so 34 per level plus 64 for the
    // innermost 40 reserves enough, and the text never has to be moved while it grows.
    std::string text;
    text.reserve(static_cast<std::size_t>(levels) * 34 + 64);
    for (int i = 0; i < levels; ++i) text += R"({"type":"vertical","elements":[)";
    text += R"({"type":"text","text":"deep","click":{}})";
    for (int i = 0; i < levels; ++i) text += "]}";
    return text;
}

// The same as a document, built in place so that nothing recurses while making it.
Json nestedDocument(int levels) {
    // Each round moves the card so far into a new layout. A copy would walk all its levels again,
    // and the total cost would grow with the square of the depth.
    Json card = {{"type", "text"}, {"text", "deep"}, {"click", Json::object()}};
    for (int i = 0; i < levels; ++i) {
        Json layout = Json::object();
        layout["type"] = "vertical";
        layout["elements"] = Json::array();
        layout["elements"].push_back(std::move(card));
        card = std::move(layout);
    }
    return card;
}

// Follows first children only, enough for the single-branch cards made here. A layout whose list
// is absent or empty still counts before it ends the loop, so a cut card of 16 layouts without its
// text gives 16.
int layoutDepth(std::shared_ptr<StructuredContentItem> item) {
    int depth = 0;
    while (auto layout = std::dynamic_pointer_cast<StructuredContentLayoutItem>(item)) {
        ++depth;
        item = layout->itemsArray && !layout->itemsArray->empty() ? (*layout->itemsArray)[0] : nullptr;
    }
    return depth;
}

// The list of elements takes a level just as the layout does, so layout n is on level 2n - 1. With
// 15 layouts the text is on level 31 and fits into 32; with 16 it would be on 33 and is refused,
// while the sixteen layouts above it stay.
TEST_F(StructuredContentParserTest, NestingIsBoundedAndOnlyTheTooDeepSubtreeIsRefused) {
    // Elements sit on odd levels: the sixteenth layout is on level 31, its child would be on 33.
    auto fits = StructuredContentParser::getStructuredContentLayoutContainer(nestedDocument(15));
    ASSERT_TRUE(fits);
    EXPECT_EQ(layoutDepth(fits->item), 15);
    EXPECT_EQ(LogCapture::shared()->countAnyLevel("Can't create StructuredContentItem. Nested deeper"), 0u);

    auto cut = StructuredContentParser::getStructuredContentLayoutContainer(nestedDocument(16));
    ASSERT_TRUE(cut);
    EXPECT_EQ(layoutDepth(cut->item), 16);
    EXPECT_EQ(LogCapture::shared()->count(LogLevel::INFO, "Can't create StructuredContentItem. Nested deeper than 32 levels"), 1u);

    // The parsed card always fits its archive.
    platform::foundation::KeyedArchiverRegistry registry;
    StructuredContentItemContainer::registerArchiveClasses(&registry);
    auto fitsArchive = platform::foundation::KeyedArchiver::archivedData(*fits, registry);
    EXPECT_TRUE(fitsArchive.ok());
}

// {"k":{"k": ... {}}} levels deep, built in place.
Json nestedObjects(int levels) {
    // levels counts the objects, the innermost empty one included, so the loop runs one time less:
    // 3 gives {"k":{"k":{}}}.
    Json value = Json::object();
    for (int i = 1; i < levels; ++i) {
        Json outer = Json::object();
        outer["k"] = std::move(value);
        value = std::move(outer);
    }
    return value;
}

TEST_F(StructuredContentParserTest, AHundredThousandLevelsAreRefusedQuicklyAsTextAndAsDocument) {
    const std::string text = nestedCard(100000);
    const auto started = testing::threadCpuTime();
    EXPECT_FALSE(StructuredContentParser::getStructuredContentLayoutContainerFromText(text));
    // Only the reading is timed, not the making of the text: the reader stops at its depth limit,
    // a few kilobytes in.
    EXPECT_LT(testing::threadCpuTime() - started, testing::timeBound(std::chrono::seconds(1)));
    EXPECT_EQ(LogCapture::shared()->count(LogLevel::DEBUG, kContainerFailed.substr(6)), 1u);

    LogCapture::shared()->clear();
    auto document = nestedDocument(100000);
    // As text the card is refused whole, because reading the JSON fails before there is a
    // document. As a document it is cut at the level limit and its upper 16 layouts are kept; the
    // single log line shows that nothing is read below the cut.
    auto container = StructuredContentParser::getStructuredContentLayoutContainer(document);
    ASSERT_TRUE(container);
    EXPECT_EQ(layoutDepth(container->item), 16);
    EXPECT_EQ(LogCapture::shared()->countAnyLevel("Can't create StructuredContentItem. Nested deeper"), 1u);

    // A shallow card given as text parses like its document.
    auto shallow = StructuredContentParser::getStructuredContentLayoutContainerFromText(nestedCard(2));
    ASSERT_TRUE(shallow);
    EXPECT_EQ(testing::describe(shallow->item), "vertical ltr[vertical ltr[text\"deep\"]]");
}

// Where a card's reader looks below its own levels (the metadata it keeps, the values it
// describes in a log line) it looks only as deep as a card may nest: a card costs the same
// work whether what lies below nests a thousand levels or a hundred thousand.
TEST_F(StructuredContentParserTest, TheWorkACardCostsDoesNotGrowWithWhatNestsBelowItsLevels) {
    struct Place {
        const char* name;
        std::function<Json(Json deep)> card;
    };
    // An object of the kind that lacks the value its kind needs, the deep value beside it.
    const auto refused = [](const char* type, Json deep) {
        // For "image" the result is {"type":"image","extra":deep}, which has no url and is
        // refused, so the log line describing it meets the deep value.
        Json object = {{"type", type}};
        object["extra"] = std::move(deep);
        return object;
    };
    // The card with value as the one entry of the list under key (of the member under member).
    const auto listing = [](Json card, const char* member, const char* key, Json value) {
        // A null member puts the list on the card itself, as for "elements"; otherwise it goes on
        // the object of that name, as for a click's "metadata". holder refers into card, so
        // filling it changes the value returned.
        Json& holder = member ? card[member] : card;
        holder[key] = Json::array();
        holder[key].push_back(std::move(value));
        return card;
    };
    const Place places[] = {
        {"a click's metadata",
         [&](Json deep) {
             return listing({{"type", "button"}, {"click", Json::object()}}, "click", "metadata", std::move(deep));
         }},
        {"an element refused for a missing value",
         [&](Json deep) {
             return listing({{"type", "vertical"}}, nullptr, "elements", refused("image", std::move(deep)));
         }},
        {"a card refused whole", [&](Json deep) { return refused("map", std::move(deep)); }},
        {"an action refused for a missing value",
         [&](Json deep) {
             return listing({{"type", "button"}, {"click", Json::object()}}, "click", "actions",
                            refused("publishText", std::move(deep)));
         }},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        // Slot 0 is for 1000 levels and slot 1 for 100000. Both lie far beyond the 32 a card may
        // nest, so bounded reading does identical work and the counts are compared for equality,
        // without a margin.
        std::size_t work[2] = {};
        std::string tree[2];
        const int depths[2] = {1000, 100000};
        for (int i = 0; i < 2; ++i) {
            const Json card = place.card(nestedObjects(depths[i]));
            // valuesWalked is a running total, so the work is the difference around the call. The
            // card is built before the first reading, which keeps its making out of the figure.
            const std::size_t before = structured_content_json::valuesWalked();
            const auto container = StructuredContentParser::getStructuredContentLayoutContainer(card);
            work[i] = structured_content_json::valuesWalked() - before;
            tree[i] = testing::describe(container ? container->item : nullptr);
        }
        // If the counter stood still, 0 would equal 0 and the next check would prove nothing.
        EXPECT_GT(work[0], 0u);
        EXPECT_EQ(work[1], work[0]);
        EXPECT_EQ(tree[1], tree[0]);
    }
}

TEST_F(StructuredContentParserTest, MetadataNestedTooDeeplyIsDroppedWithItsLineAndLogsNeverPrintDeepValues) {
    Json deep = Json::object();
    // Forty rounds around the empty object make 41 nested objects, more than the 32 levels allowed
    // even without those of the button and its click.
    for (int i = 0; i < 40; ++i) {
        Json outer = Json::object();
        outer["k"] = std::move(deep);
        deep = std::move(outer);
    }
    Json card = {{"type", "button"}, {"title", "b"}};
    card["click"] = Json::object();
    card["click"]["metadata"] = Json::array();
    card["click"]["metadata"].push_back(deep);
    card["click"]["actions"] = Json::array({Json{{"type", "publishText"}, {"text", "x"}}});
    auto container = StructuredContentParser::getStructuredContentLayoutContainer(card);
    ASSERT_TRUE(container);
    EXPECT_EQ(testing::describe(container->item), "button(b) click{publish:x;}");
    EXPECT_EQ(LogCapture::shared()->count(LogLevel::INFO, "Can't read StructuredContentClick metadata. Nested deeper"), 1u);

    LogCapture::shared()->clear();
    card["type"] = "image";  // refused for its missing "url": the whole object is described
    EXPECT_FALSE(StructuredContentParser::getStructuredContentLayoutContainer(card));
    // The card still holds the deep metadata, so the line reports the refusal with a fixed phrase
    // in place of the value.
    EXPECT_EQ(LogCapture::shared()->count(LogLevel::DEBUG, kItemFailed.substr(6) + "<nested too deeply to print>"), 1u);
}

TEST_F(StructuredContentParserTest, CardTextsAreNeverLogged) {
    // The secrets sit where a log line could pick them up: a tooltip and a title in elements
    // refused for a missing value, types of unknown actions, and a list where publishText needs a
    // text.
    const Json card = Json::parse(
        R"({"type":"vertical","elements":[{"type":"secret text here","click":{"actions":[{"type":"secret action"}]}},{"type":"text","tooltip":"secret tip"},{"type":"image","title":"secret title"},{"type":"button","click":{"actions":[{"type":"secret2"},{"type":"publishText","text":7},{"type":"publishText","text":["secret3"]}]}}]})");
    StructuredContentParser::getStructuredContentLayoutContainer(card);
    // With an empty log the loop below would pass without checking anything.
    ASSERT_FALSE(LogCapture::shared()->records().empty());
    for (const auto& record : LogCapture::shared()->records()) {
        EXPECT_EQ(record.text.find("secret tip"), std::string::npos) << record.text;
        EXPECT_EQ(record.text.find("secret title"), std::string::npos) << record.text;
        EXPECT_EQ(record.text.find("secret3"), std::string::npos) << record.text;
        // The line for an unsupported action type quotes the type and is logged at DEBUG, so these
        // two words are forbidden only above that level.
        if (record.level > LogLevel::DEBUG) {
            EXPECT_EQ(record.text.find("secret action"), std::string::npos) << record.text;
            EXPECT_EQ(record.text.find("secret2"), std::string::npos) << record.text;
        }
    }
}

// A card's texts are received texts: no NUL, and a direction override they open is closed at
// their end, as in a message's text.
TEST_F(StructuredContentParserTest, ReceivedCardTextsAreCleanedAsMessageTextsAre) {
    StructuredContentParser::install();
    const Json content = Json::parse(
        R"({"type":"vertical","elements":[)"
        R"({"type":"text","text":"pay\u0000 \u202Eevil ","tooltip":"\u202Etip"},)"
        R"({"type":"button","title":"\u202Ebuy\u0000","click":{"actions":[{"type":"publishText","text":"\u202Eyes\u0000"}]}}]})");
    GeneralResponse::Event::StructuredContentMessage message(&content);
    // The container is already filled when the message is constructed, so the parser can go at
    // once. Doing it before the first ASSERT means that an early end of the test does not leave it
    // installed for others.
    GeneralResponse::Event::StructuredContentMessage::setContainerParser(nullptr);
    ASSERT_TRUE(message.structuredContentItemsContainer);
    const auto layout =
        std::dynamic_pointer_cast<StructuredContentLayoutItem>(message.structuredContentItemsContainer->item);
    ASSERT_TRUE(layout && layout->itemsArray && layout->itemsArray->size() == 2u);
    const auto text = std::dynamic_pointer_cast<StructuredContentTextItem>((*layout->itemsArray)[0]);
    const auto button = std::dynamic_pointer_cast<StructuredContentButtonItem>((*layout->itemsArray)[1]);
    ASSERT_TRUE(text && button);
    // The NUL and the trailing space are gone, the inner space stays, and U+202C closes the
    // override that U+202E opened.
    EXPECT_EQ(text->text, std::optional<std::string>("pay \u202Eevil\u202C"));
    EXPECT_EQ(text->tooltip, std::optional<std::string>("\u202Etip\u202C"));
    EXPECT_EQ(button->title, std::optional<std::string>("\u202Ebuy\u202C"));
    ASSERT_TRUE(button->click && button->click->actions && button->click->actions->size() == 1u);
    const auto publish = std::dynamic_pointer_cast<StructuredContentPublishTextAction>((*button->click->actions)[0]);
    ASSERT_TRUE(publish);
    EXPECT_EQ(publish->text, "\u202Eyes\u202C");
}

// Follows a card from the message to the archive: the installed parser fills the container, and
// the message offers that same object for storing, not a second one.
TEST_F(StructuredContentParserTest, InstalledParserReadsReceivedCardsAndTheStoreCanArchiveThem) {
    StructuredContentParser::install();
    const Json content = Json::parse(R"({"type":"vertical","elements":[{"type":"text","text":"hi"}]})");
    GeneralResponse::Event::StructuredContentMessage message(&content);
    ASSERT_TRUE(message.structuredContentItemsContainer);
    EXPECT_EQ(testing::describe(message.structuredContentItemsContainer->item), "vertical ltr[text\"hi\"]");
    // The store is handed the same container, as the object it archives.
    EXPECT_EQ(message.archivableContainer.get(),
              static_cast<platform::foundation::KeyedArchiverCoding*>(message.structuredContentItemsContainer.get()));
    auto archive = platform::foundation::KeyedArchiver::archivedData(*message.structuredContentItemsContainer);
    EXPECT_TRUE(archive.ok());
    GeneralResponse::Event::StructuredContentMessage::setContainerParser(nullptr);
}

}  // namespace
}  // namespace orvanta
