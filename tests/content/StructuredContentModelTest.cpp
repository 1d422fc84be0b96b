/*
 * Tests the card model: archiving and reading back, what reading makes of damaged stored values,
 * the walk over the element tree, coordinate ranges, identifiers and accessibility labels. An
 * archive test starts from model objects, from a hand-made ArchiveValue tree or from hand-written
 * bytes, and reads the result with the classes SetUp registered. Trees are mostly compared as one
 * text from testing::describe, and the shared LogCapture then tells which problems were reported.
 * SetUp empties that log first, because several tests count exact records or demand none.
 */
#include "StructuredContentTestSupport.h"

#include "content/model/StructuredContentItemContainer.h"
#include "foundation/constants/BundleIdentifier.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedArchiverRegistry.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvanta {
namespace {

using platform::foundation::ArchiveValue;
using platform::foundation::KeyedArchiver;
using platform::foundation::KeyedArchiverRegistry;
using testing::LogCapture;
using Json = nlohmann::json;

class StructuredContentModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        StructuredContentItemContainer::registerArchiveClasses(&registry);
        LogCapture::shared()->clear();
    }

    // Archives the container and reads the bytes back with the same registry. The checks are
    // EXPECT and not ASSERT, since googletest allows ASSERT only in functions that return void;
    // after a failure the decoding still runs on whatever bytes came out.
    std::shared_ptr<StructuredContentItemContainer> roundTrip(const StructuredContentItemContainer& container) {
        auto data = KeyedArchiver::archivedData(container, registry);
        EXPECT_TRUE(data.ok());
        return decodeBytes(data.value);
    }

    // A root that is absent or of another class gives null from the cast, with no failure of its
    // own, so callers assert the pointer before they use it.
    std::shared_ptr<StructuredContentItemContainer> decodeBytes(const KeyedArchiver::Bytes& bytes) {
        auto result = KeyedArchiver::unarchiveObject(bytes, registry);
        EXPECT_TRUE(result.ok()) << (result.error ? result.error->localizedDescription() : "");
        return std::dynamic_pointer_cast<StructuredContentItemContainer>(result.object);
    }

    // Archives a hand-made value tree, as a damaged or foreign store row would hold it.
    std::shared_ptr<StructuredContentItemContainer> decodeValue(const ArchiveValue& root) {
        auto bytes = KeyedArchiver::encodeValue(root);
        EXPECT_TRUE(bytes.ok());
        return decodeBytes(bytes.value);
    }

    KeyedArchiverRegistry registry;
};

// Builds a vertical layout with six children, one of them a horizontal layout with two buttons.
// The order matters to the round-trip test, which finds the inner layout as child 1, the image as
// child 2 and the map as child 3. The second button has no optional value at all, to show that
// none is read back as none.
std::shared_ptr<StructuredContentItemContainer> fullCard() {
    auto click = std::make_shared<StructuredContentClick>(
        std::vector<Json>{Json{{"id", 7}, {"nested", {{"list", {1, 2.5, "x", nullptr, true}}}}}, Json{{"second", "b"}}},
        std::vector<std::shared_ptr<StructuredContentAction>>{
            std::make_shared<StructuredContentPublishTextAction>("yes"),
            std::make_shared<StructuredContentLinkAction>("https://a.example/x", "app://x"),
            std::make_shared<StructuredContentNavigateAction>(32.0853, 34.781768)});
    auto style = std::make_shared<StructuredContentStyle>(true, std::nullopt, platform::ui::Color(1, 0, 0),
                                                          std::nullopt, StructuredContentStyleSize::large);
    auto map = std::make_shared<StructuredContentMapItem>(-33.5, 151.25, "Office", false, nullptr);
    map->snapShotImage = platform::ui::Image::filled({4, 3}, platform::ui::Color(0, 0.6, 1), 2.0);
    auto image = std::make_shared<StructuredContentImageItem>("https://img.example/a.png", std::nullopt, true, nullptr);
    image->imageCaption = "caption";
    // The picture, the border flag and the callback get values an untouched element would not
    // have; otherwise their absence after reading would prove nothing.
    image->image = platform::ui::Image({10, 10});
    image->requiresBorder = true;
    image->imageDownloadCompleted = [](const std::optional<platform::ui::Image>&) {};
    auto inner = std::make_shared<StructuredContentLayoutItem>(
        StructuredContentItemType::horizontal,
        std::vector<std::shared_ptr<StructuredContentItem>>{
            std::make_shared<StructuredContentButtonItem>("Yes", "Say yes", std::nullopt, click),
            std::make_shared<StructuredContentButtonItem>(std::nullopt, std::nullopt, std::nullopt, nullptr)});
    auto root = std::make_shared<StructuredContentLayoutItem>(
        StructuredContentItemType::vertical,
        std::vector<std::shared_ptr<StructuredContentItem>>{
            std::make_shared<StructuredContentTextItem>("Hello", std::nullopt, true, style), inner, image, map,
            std::make_shared<StructuredContentLinkPreviewItem>("https://l.example", std::nullopt, "tip", std::nullopt),
            std::make_shared<StructuredContentWebviewItem>("https://w.example", std::nullopt, std::nullopt)});
    return std::make_shared<StructuredContentItemContainer>(root);
}

// Flattens the identifiers into one list in walk order: an element's ID, its click's ID, then one
// "ID:type" per action. Comparing two lists checks identity and order at once. The click's actions
// are dereferenced unchecked, so it suits only cards whose clicks have an action list, as the one
// in fullCard has.
std::vector<std::string> ids(const std::shared_ptr<StructuredContentItem>& root) {
    std::vector<std::string> out;
    root->iterateThrough([&](const std::shared_ptr<StructuredContentItem>& item) {
        out.push_back(item->ID);
        if (item->click) {
            out.push_back(item->click->ID);
            for (const auto& action : *item->click->actions) out.push_back(action->ID + ":" + action->type);
        }
    });
    return out;
}

TEST_F(StructuredContentModelTest, ArchiveRoundTripKeepsEveryArchivedFieldAndDropsRuntimeState) {
    const auto card = fullCard();
    const auto back = roundTrip(*card);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ID, card->ID);
    EXPECT_EQ(ids(back->item), ids(card->item));
    EXPECT_EQ(testing::describe(back->item), testing::describe(card->item));

    const auto& children = *std::dynamic_pointer_cast<StructuredContentLayoutItem>(back->item)->itemsArray;
    auto image = std::dynamic_pointer_cast<StructuredContentImageItem>(children[2]);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->imageCaption, "caption");
    EXPECT_FALSE(image->relativeImagePath);
    EXPECT_FALSE(image->image);
    EXPECT_FALSE(image->requiresBorder);
    EXPECT_FALSE(image->imageDownloadCompleted);
    auto map = std::dynamic_pointer_cast<StructuredContentMapItem>(children[3]);
    ASSERT_TRUE(map && map->snapShotImage);
    EXPECT_EQ(map->latitude, -33.5);
    EXPECT_EQ(map->longitude, 151.25);
    EXPECT_EQ(map->snapShotImage->size().width, 4);
    EXPECT_EQ(map->snapShotImage->scale(), 2.0);
    EXPECT_EQ(map->snapShotImage->pixelAt(1, 1), platform::ui::Color(0, 0.6, 1));
    auto button = std::dynamic_pointer_cast<StructuredContentButtonItem>(
        (*std::dynamic_pointer_cast<StructuredContentLayoutItem>(children[1])->itemsArray)[0]);
    auto navigate = std::dynamic_pointer_cast<StructuredContentNavigateAction>((*button->click->actions)[2]);
    // Neither number has an exact binary form, so equality holds only if the full double was
    // stored; a text of six significant digits would turn 34.781768 into 34.7818.
    EXPECT_EQ(navigate->latitude, 32.0853);  // doubles exactly
    EXPECT_EQ(navigate->longitude, 34.781768);
    EXPECT_EQ((*button->click->metadata)[0]["nested"]["list"][1], 2.5);
    auto plain = std::dynamic_pointer_cast<StructuredContentButtonItem>(
        (*std::dynamic_pointer_cast<StructuredContentLayoutItem>(children[1])->itemsArray)[1]);
    EXPECT_FALSE(plain->title);
    EXPECT_FALSE(plain->click);
    // An unset reading direction must stay none, because false is a statement of its own, left to
    // right.
    EXPECT_FALSE(plain->rtl);
    EXPECT_TRUE(LogCapture::shared()->records().empty());
}

// Absent lists must not come back as empty ones, nor an explicit false as none: the click keeps
// both lists unset, while italic is still false.
TEST_F(StructuredContentModelTest, ClickWithoutMetadataAndStyleWithoutSizeReadBackAsNone) {
    auto item = std::make_shared<StructuredContentButtonItem>(
        "b", std::nullopt, std::nullopt, std::make_shared<StructuredContentClick>(std::nullopt, std::nullopt));
    item->style = std::make_shared<StructuredContentStyle>(std::nullopt, false, std::nullopt, std::nullopt, std::nullopt);
    auto back = roundTrip(StructuredContentItemContainer(item));
    ASSERT_TRUE(back && back->item->click && back->item->style);
    EXPECT_FALSE(back->item->click->metadata);
    EXPECT_FALSE(back->item->click->actions);
    EXPECT_FALSE(back->item->style->size);
    EXPECT_EQ(back->item->style->italic, false);
}

// Makes the members the element kinds share. The tag chooses the class to decode, while the type
// is a separate stored text. Without withId the ID is missing, which reading reports as an error.
ArchiveValue element(const char* tag, const char* type, bool withId = true) {
    auto value = ArchiveValue::object(tag);
    if (withId) value.set("id", ArchiveValue::string("E"));
    value.set("type", ArchiveValue::string(type));
    return value;
}

// A missing required text is read as an empty string and reported, and the object around it
// survives. The tree lacks the IDs of the container, the layout, the text, the click and the
// action, and also the link's uri; the image URL has the wrong kind, which counts as missing.
TEST_F(StructuredContentModelTest, MissingRequiredTextsBecomeEmptyWithTheirErrorLineAndReadingGoesOn) {
    auto text = element(StructuredContentTextItem::CLASS_TAG, "text", false);
    text.set("text", ArchiveValue::string("still here"));
    auto image = element(StructuredContentImageItem::CLASS_TAG, "image");
    image.set("imageURL", ArchiveValue::integer(5));  // not a text
    auto action = ArchiveValue::object(StructuredContentLinkAction::CLASS_TAG);
    action.set("type", ArchiveValue::string("link"));
    auto click = ArchiveValue::object(StructuredContentClick::CLASS_TAG);
    click.set("actions", ArchiveValue::array({action}));
    auto button = element(StructuredContentButtonItem::CLASS_TAG, "button");
    button.set("click", click);
    auto layout = element(StructuredContentLayoutItem::CLASS_TAG, "vertical", false);
    layout.set("itemsArray", ArchiveValue::array({text, image, button}));
    auto root = ArchiveValue::object(StructuredContentItemContainer::CLASS_TAG);
    root.set("item", layout);

    const auto back = decodeValue(root);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ID, "");
    EXPECT_EQ(back->item->ID, "");
    // The text element keeps its text although its ID was missing, image<> has an empty URL,
    // button(-) has no title, and "link:;" is a link action with an empty uri.
    EXPECT_EQ(testing::describe(back->item), "vertical[text\"still here\",image<>,button(-) click{link:;}]");
    const auto& logs = *LogCapture::shared();
    EXPECT_EQ(logs.count(LogLevel::ERROR, "StructuredContentItemContainer with no ID"), 1u);
    EXPECT_EQ(logs.count(LogLevel::ERROR, "StructuredContentItem with no ID"), 2u);  // the layout and the text
    EXPECT_EQ(logs.count(LogLevel::ERROR, "StructuredContentImageItem with no imageURL"), 1u);
    EXPECT_EQ(logs.count(LogLevel::ERROR, "StructuredContentClick with no ID"), 1u);
    EXPECT_EQ(logs.count(LogLevel::ERROR, "StructuredContentAction with no ID"), 1u);
    EXPECT_EQ(logs.count(LogLevel::ERROR, "StructuredContentLinkAction with no uri"), 1u);
}

TEST_F(StructuredContentModelTest, ForeignOrMistypedMembersLoseOnlyTheirFieldAndAreNeverMade) {
    // A class that is registered, but is no element, inside the children list.
    auto layout = element(StructuredContentLayoutItem::CLASS_TAG, "vertical");
    // One entry of a wrong class costs the whole list, the valid text beside it included, hence
    // vertical[none] below and not a list with one child.
    layout.set("itemsArray", ArchiveValue::array({element(StructuredContentTextItem::CLASS_TAG, "text"),
                                                  ArchiveValue::object(StructuredContentStyle::CLASS_TAG)}));
    auto map = element(StructuredContentMapItem::CLASS_TAG, "map");
    map.set("latitude", ArchiveValue::real(200));  // stored values are not range-checked
    // A text is not converted, even when it reads as a number, so the longitude becomes 0. The
    // latitude of 200 stays as stored, whereas the constructor would turn it into 0.
    map.set("longitude", ArchiveValue::string("1"));
    map.set("click", ArchiveValue::object("NSURLSessionTask"));  // a class the card does not know
    map.set("rtl", ArchiveValue::string("true"));
    auto click = ArchiveValue::object(StructuredContentClick::CLASS_TAG);
    click.set("id", ArchiveValue::string("C"));
    // The second entry is raw data and not a dictionary, so the metadata is dropped as a whole,
    // while the click itself is kept and shows as click{}.
    click.set("metadata", ArchiveValue::array({ArchiveValue::dictionary(), ArchiveValue::data({1, 2})}));
    auto button = element(StructuredContentButtonItem::CLASS_TAG, "button");
    button.set("click", click);
    auto outer = element(StructuredContentLayoutItem::CLASS_TAG, "horizontal");
    outer.set("itemsArray", ArchiveValue::array({layout, map, button}));
    auto root = ArchiveValue::object(StructuredContentItemContainer::CLASS_TAG);
    root.set("id", ArchiveValue::string("K"));
    root.set("item", outer);

    const auto back = decodeValue(root);
    ASSERT_TRUE(back);
    EXPECT_EQ(testing::describe(back->item), "horizontal[vertical[none],map(200,0),button(-) click{}]");
    auto button0 = (*std::dynamic_pointer_cast<StructuredContentLayoutItem>(back->item)->itemsArray)[2];
    EXPECT_FALSE(button0->click->metadata);

    // The walk visits the layout that lost its children and says so.
    std::vector<std::string> visited;
    // The text inside the vertical layout is not visited, as it was lost with the list. After the
    // warning the walk still goes on to the map and the button.
    back->item->iterateThrough([&](const auto& item) { visited.push_back(item->type); });
    EXPECT_EQ(visited, (std::vector<std::string>{"horizontal", "vertical", "map", "button"}));
    EXPECT_EQ(LogCapture::shared()->count(LogLevel::WARNING, "Structure content cell has no strcture content item"), 1u);
}

// Archive bytes written by hand, since a value tree this deep could not even be destroyed safely.
KeyedArchiver::Bytes deeplyNestedArchive(int levels) {
    // The header is four letters and the version byte. After it the layouts are opened one inside
    // the other, the text is written innermost, and the layouts are finished from the inside out,
    // all in plain loops. For levels = 2 the result nests as layout[layout[text]].
    KeyedArchiver::Bytes out{'O', 'V', 'K', 'A', KeyedArchiver::FormatVersion};
    auto text = [&](std::string_view value) {
        out.push_back(static_cast<std::uint8_t>(value.size()));  // every text here is shorter than 128
        out.insert(out.end(), value.begin(), value.end());
    };
    auto kind = [&](ArchiveValue::Kind k) { out.push_back(static_cast<std::uint8_t>(k)); };
    // Opens one layout and leaves it unfinished: class tag, a count of two members, and the first
    // member, a list of one entry, which is whatever gets written next.
    for (int i = 0; i < levels; ++i) {
        kind(ArchiveValue::Kind::Object);
        text(StructuredContentLayoutItem::CLASS_TAG);
        out.push_back(2);
        text("itemsArray");
        kind(ArchiveValue::Kind::Array);
        out.push_back(1);
    }
    kind(ArchiveValue::Kind::Object);
    text(StructuredContentTextItem::CLASS_TAG);
    // The type is its one member; the absent text is what describe shows as "?".
    out.push_back(1);
    text("type");
    kind(ArchiveValue::Kind::String);
    text("text");
    // Supplies the second announced member to each open layout, innermost first. They are all
    // alike, so no bookkeeping is needed.
    for (int i = 0; i < levels; ++i) {
        text("type");
        kind(ArchiveValue::Kind::String);
        text("vertical");
    }
    return out;
}

TEST_F(StructuredContentModelTest, AnArchiveNestedBeyondItsBoundIsRefusedWithoutRecursingThroughIt) {
    // Readable when shallow, so the bytes are right; refused (not crashed on) when deep.
    auto shallow = KeyedArchiver::unarchiveObject(deeplyNestedArchive(3), registry);
    ASSERT_TRUE(shallow.ok());
    EXPECT_EQ(testing::describe(std::dynamic_pointer_cast<StructuredContentItem>(shallow.object)),
              "vertical[vertical[vertical[text\"?\"]]]");
    // Plain recursion through 60000 levels could exhaust the stack. The refusal has to arrive as
    // an ordinary failed result, without a partly built object.
    auto deep = KeyedArchiver::unarchiveObject(deeplyNestedArchive(60000), registry);
    EXPECT_FALSE(deep.ok());
    EXPECT_FALSE(deep.object);
}

// Compares pointers and not texts, so the walk must hand out the very elements of the tree. A
// layout comes before its children and these come in list order; the image after the empty layout
// shows that an empty list ends only its own branch.
TEST_F(StructuredContentModelTest, WalkIsPreOrderAndEndsOnlyTheLayoutThatHasNoChildren) {
    auto text = std::make_shared<StructuredContentTextItem>("T", std::nullopt, std::nullopt, nullptr);
    auto b1 = std::make_shared<StructuredContentButtonItem>("B1", std::nullopt, std::nullopt, nullptr);
    auto b2 = std::make_shared<StructuredContentButtonItem>("B2", std::nullopt, std::nullopt, nullptr);
    auto image = std::make_shared<StructuredContentImageItem>("I", std::nullopt, std::nullopt, nullptr);
    using Children = std::vector<std::shared_ptr<StructuredContentItem>>;
    auto h = std::make_shared<StructuredContentLayoutItem>(StructuredContentItemType::horizontal, Children{b1, b2});
    // An empty list differs from an absent one: the walk passes over it without the warning that a
    // layout with no list gets.
    auto empty = std::make_shared<StructuredContentLayoutItem>(StructuredContentItemType::horizontal, Children{});
    auto v = std::make_shared<StructuredContentLayoutItem>(StructuredContentItemType::vertical,
                                                           Children{text, h, empty, image});
    std::vector<std::shared_ptr<StructuredContentItem>> order;
    v->iterateThrough([&](const auto& item) { order.push_back(item); });
    EXPECT_EQ(order, (Children{v, text, h, b1, b2, empty, image}));
    EXPECT_TRUE(LogCapture::shared()->records().empty());

    int calls = 0;
    text->iterateThrough([&](const auto&) { ++calls; });
    EXPECT_EQ(calls, 1);
}

// Both constructors apply the same rule: latitude from -90 to 90, longitude from -180 to 180, ends
// included, and anything else, NaN too, becomes 0. Each coordinate is judged alone, so {90.0001,
// 10} gives {0, 10} and keeps its good half.
TEST_F(StructuredContentModelTest, CoordinatesOutsideTheirRangeBecomeZeroOneByOne) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double latitude, longitude, expectedLatitude, expectedLongitude;
    } cases[] = {
        {90, -180, 90, -180}, {-90, 180, -90, 180}, {90.0001, 10, 0, 10}, {nan, 10, 0, 10}, {10, -180.5, 10, 0},
        {10, nan, 10, 0},     {200, 200, 0, 0},
    };
    for (const auto& c : cases) {
        StructuredContentMapItem map(c.latitude, c.longitude, std::nullopt, std::nullopt, nullptr);
        StructuredContentNavigateAction navigate(c.latitude, c.longitude);
        EXPECT_EQ(map.latitude, c.expectedLatitude) << c.latitude;
        EXPECT_EQ(map.longitude, c.expectedLongitude) << c.longitude;
        EXPECT_EQ(navigate.latitude, c.expectedLatitude) << c.latitude;
        EXPECT_EQ(navigate.longitude, c.expectedLongitude) << c.longitude;
    }
}

// The 36 characters are 32 hexadecimal digits and four hyphens. Both elements get the same
// arguments, so differing IDs show that an ID does not come from the content. Upper case is proved
// by the absence of a to f.
TEST_F(StructuredContentModelTest, IdentifiersAreFreshUpperCaseUuids) {
    StructuredContentTextItem a("a", std::nullopt, std::nullopt, nullptr);
    StructuredContentTextItem b("a", std::nullopt, std::nullopt, nullptr);
    EXPECT_EQ(a.ID.size(), 36u);
    EXPECT_NE(a.ID, b.ID);
    EXPECT_EQ(a.ID.find_first_of("abcdef"), std::string::npos);
    EXPECT_FALSE(a.requiresBorder);
}

// Registered bundles are shared by the whole process, so the test clears them first and again at
// its end, which keeps its labels independent of other tests.
TEST_F(StructuredContentModelTest, AccessibilityLabels) {
    platform::foundation::Bundle::resetAll();
    auto label = [](std::shared_ptr<StructuredContentItem> item) { return item->structuredContentAccessibilityLabel(); };
    using Children = std::vector<std::shared_ptr<StructuredContentItem>>;
    // Without the library's texts the map's name is empty.
    EXPECT_EQ(label(std::make_shared<StructuredContentMapItem>(1, 2, "Shop", std::nullopt, nullptr)), " - Shop");
    // The same map is asked again with only the bundle added, so the word "Map" must come from the
    // resources.
    ASSERT_TRUE(platform::foundation::Bundle::registerBundle(bundleIdentifier, testing::sourceDir() / "resources"));
    EXPECT_EQ(label(std::make_shared<StructuredContentMapItem>(1, 2, "Shop", std::nullopt, nullptr)), "Map - Shop");
    // Without a title the label falls back to the element's type, hence the lower case.
    EXPECT_EQ(label(std::make_shared<StructuredContentMapItem>(1, 2, std::nullopt, std::nullopt, nullptr)), "map");
    EXPECT_EQ(label(std::make_shared<StructuredContentButtonItem>("t", std::nullopt, std::nullopt, nullptr)), "button");
    EXPECT_EQ(label(std::make_shared<StructuredContentTextItem>("t", "Says hi", std::nullopt, nullptr)), "Says hi");
    EXPECT_EQ(label(std::make_shared<StructuredContentLayoutItem>(StructuredContentItemType::horizontal, Children{})),
              "horizontal");
    platform::foundation::Bundle::resetAll();
}

}  // namespace
}  // namespace orvanta
