/*
 * Checks how a tree of card items is marked for separators and then turned into wrapped views,
 * buttons and a reading order. The helpers make items with handy defaults, and build runs both
 * builder steps in their required order and keeps the three outputs together. Pictures and map
 * snapshots finish asynchronously: results are stored on the item, while views change once
 * runUntilIdle has run the main queue. Many tests therefore assert before and after that call,
 * then build the same items again to show that the kept result is reused.
 */
#include "StructuredContentViewsTestSupport.h"

#include "content/views/StructuredContentButton.h"
#include "content/views/StructuredContentItemBuilder.h"
#include "content/views/StructuredContentSeparators.h"
#include "foundation/utilities/QVColor.h"
#include "foundation/uikit/FontAdditions.h"
#include "foundation/uikit/ViewAdditions.h"
#include "platform/media/ImageProcessing.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/views/StackView.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

using platform::ui::Color;
using platform::ui::Image;
using platform::ui::ImageView;
using platform::ui::Label;
using platform::ui::LayoutAttribute;
using platform::ui::StackView;
using platform::ui::View;
using Item = std::shared_ptr<StructuredContentItem>;
using Items = std::vector<Item>;
using Builder = StructuredContentItemBuilder;

// Every click made here carries the same metadata; tests tell clicks apart by pointer, not by
// content.
std::shared_ptr<StructuredContentClick> clickWith(std::vector<std::shared_ptr<StructuredContentAction>> actions) {
    return std::make_shared<StructuredContentClick>(std::vector<nlohmann::json>{{{"id", "m1"}}}, std::move(actions));
}
// A click with one real action, for tests that need an element to be clickable but do not care
// what the click does.
std::shared_ptr<StructuredContentClick> aClick() {
    return clickWith({std::make_shared<StructuredContentPublishTextAction>("yes")});
}
std::shared_ptr<StructuredContentTextItem> text(const std::string& value, std::optional<bool> rtl = std::nullopt,
                                                std::shared_ptr<StructuredContentStyle> style = nullptr) {
    return std::make_shared<StructuredContentTextItem>(value, std::nullopt, rtl, std::move(style));
}
// Clickable unless told otherwise; passing nullptr makes the incomplete button that the builder
// must skip. The "tip " prefix keeps the accessibility text distinct from the visible title, so a
// mix-up of the two would be noticed.
std::shared_ptr<StructuredContentButtonItem> button(const std::string& title,
                                                    std::shared_ptr<StructuredContentClick> click = aClick()) {
    return std::make_shared<StructuredContentButtonItem>(title, "tip " + title, std::nullopt, std::move(click));
}
// Without a click by default, so the picture stays an accessible element itself instead of being
// covered by a button.
std::shared_ptr<StructuredContentImageItem> image(const std::string& url,
                                                  std::shared_ptr<StructuredContentClick> click = nullptr) {
    return std::make_shared<StructuredContentImageItem>(url, "photo", std::nullopt, std::move(click));
}
std::shared_ptr<StructuredContentMapItem> map(std::shared_ptr<StructuredContentClick> click = nullptr) {
    return std::make_shared<StructuredContentMapItem>(32.08, 34.78, "shop", std::nullopt, std::move(click));
}
std::shared_ptr<StructuredContentLayoutItem> vertical(Items items) {
    return std::make_shared<StructuredContentLayoutItem>(StructuredContentItemType::vertical, std::move(items));
}
std::shared_ptr<StructuredContentLayoutItem> horizontal(Items items) {
    return std::make_shared<StructuredContentLayoutItem>(StructuredContentItemType::horizontal, std::move(items));
}

// Collects what one build produces. The container must stay alive as long as the views are
// inspected, because it is what holds the tree.
struct Built {
    std::shared_ptr<View> container = View::make({0, 0, 300, 400});
    Builder::Buttons buttons;
    Builder::Views accessible;

    // Uses at(), so a build that added nothing ends the test with an exception instead of reading
    // past the end.
    std::shared_ptr<View> root() const { return container->subviews().at(0); }
};

// Marking has to come first: buildAndAdd draws lines according to the requiresBorder marks that
// insertSeparators leaves on the items. The items are shared and not copied, so marks and
// downloaded pictures persist into a later build of the same tree.
Built build(const Item& root) {
    Built built;
    Builder::insertSeparators(root);
    Builder::buildAndAdd(root, built.container, built.buttons, built.accessible);
    return built;
}

// A wrapper's first subview is its content, with separator lines after it. The result is null when
// the content is not a stack, for instance a single label.
std::shared_ptr<StackView> stackIn(const std::shared_ptr<View>& wrapper) {
    return std::dynamic_pointer_cast<StackView>(wrapper->subviews().at(0));
}

// The separator lines of a wrapper: "R" for a right line, "B" for a bottom one, in order.
std::string linesOf(const std::shared_ptr<View>& wrapper) {
    std::string out;
    // Starts at 1 because subview 0 is the wrapped content.
    for (std::size_t i = 1; i < wrapper->subviews().size(); ++i) {
        for (const auto& rule : wrapper->subviews()[i]->constraints()) {
            // Constraints with a second item position the line relative to another view. The
            // remaining one fixes its thickness, and that reveals its direction: a fixed width
            // means a vertical line on the right, a fixed height a horizontal one at the bottom.
            if (rule->secondItem()) continue;
            out += rule->firstAttribute() == LayoutAttribute::width ? "R" : "B";
        }
    }
    return out;
}

// One entry per child, with an empty string for a child without a line, so the result lines up
// index by index with the expected marks.
std::vector<std::string> childLines(const std::shared_ptr<StackView>& stack) {
    std::vector<std::string> out;
    for (const auto& wrapper : stack->arrangedSubviews()) out.push_back(linesOf(wrapper));
    return out;
}

// Returns null when the view has no ratio rule, which tests use to check that none was added.
// Callers expecting one should look it up again after a picture lands, since the rule may have
// been replaced.
std::shared_ptr<platform::ui::LayoutConstraint> ratioRule(const std::shared_ptr<ImageView>& view) {
    return view->constraintWithIdentifier(StructuredContentPictures::ratioConstraintIdentifier);
}

std::shared_ptr<ImageView> pictureIn(const Built& built, std::size_t index = 0) {
    return testing::viewsOf<ImageView>(*built.container).at(index);
}

using StructuredContentBuilderTest = testing::CardViewsTest;

// Each case compares the marks on the items with the lines actually drawn. In "texts then a
// button", the first text is followed by another text and gets nothing, the second precedes a
// button and gets a bottom line, and the last button gets none. A text at the end of a vertical
// layout is marked even though nothing follows it.
TEST_F(StructuredContentBuilderTest, SeparatorsFollowTheMarksOfEachLayout) {
    struct Case {
        const char* name;
        // A factory and not a finished card, so the items are created when the case runs and carry
        // no marks from elsewhere.
        std::function<std::shared_ptr<StructuredContentLayoutItem>()> card;
        std::vector<bool> marks;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {"texts then a button", [] { return vertical({text("a"), text("b"), button("Go")}); }, {false, true, false}, {"", "B", ""}},
        {"a text last", [] { return vertical({button("Go"), text("a")}); }, {true, true}, {"B", "B"}},
        {"three buttons side by side", [] { return horizontal({button("1"), button("2"), button("3")}); },
         {true, true, false}, {"R", "R", ""}},
        {"vertical inside horizontal", [] { return horizontal({vertical({text("a")}), button("2")}); }, {true, false}, {"R", ""}},
        {"horizontal inside vertical", [] { return vertical({horizontal({button("1")}), text("a")}); }, {true, true}, {"B", "B"}},
        {"pictures and maps", [] { return vertical({image("https://i/1"), map(), image("https://i/2")}); },
         {true, true, false}, {"B", "B", ""}},
        {"empty", [] { return vertical({}); }, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto card = c.card();
        const auto built = build(card);
        std::vector<bool> marks;
        for (const auto& child : *card->itemsArray) marks.push_back(child->requiresBorder);
        EXPECT_EQ(marks, c.marks);
        EXPECT_EQ(childLines(stackIn(built.root())), c.lines);
        EXPECT_EQ(linesOf(built.root()), "") << "the root wrapper never has a line";
        Builder::insertSeparators(card);  // marks are never cleared nor added twice
        std::vector<bool> again;
        for (const auto& child : *card->itemsArray) again.push_back(child->requiresBorder);
        EXPECT_EQ(again, c.marks);
    }
    // None of the cases may be reported as a card without content, and that includes the layout
    // with no children.
    EXPECT_EQ(logs->countAnyLevel("Structure content cell has no strcture content item"), 0u);
}

TEST_F(StructuredContentBuilderTest, StacksWrappersAndTheSingleElementRoot) {
    // Nests a horizontal row in a vertical layout, so a single build shows the settings of both
    // stack kinds.
    auto row = horizontal({button("1"), button("2"), button("3")});
    const auto built = build(vertical({row, text("a")}));
    const auto outer = stackIn(built.root());
    EXPECT_EQ(outer->axis(), platform::ui::StackAxis::vertical);
    EXPECT_EQ(outer->distribution(), platform::ui::StackDistribution::equalSpacing);
    EXPECT_EQ(outer->alignment(), platform::ui::StackAlignment::center);
    const auto inner = stackIn(outer->arrangedSubviews().at(0));
    EXPECT_EQ(inner->axis(), platform::ui::StackAxis::horizontal);
    EXPECT_EQ(inner->distribution(), platform::ui::StackDistribution::fillEqually);
    // Across the axis each wrapper is as large as its stack.
    for (const auto& wrapper : inner->arrangedSubviews()) {
        // Looks for a rule that ties the wrapper's height to the height of its own stack. Both
        // ends are compared, because a height rule against some other view would not make the
        // wrapper fill the row.
        const auto rules = wrapper->constraintsAffecting();
        EXPECT_TRUE(std::any_of(rules.begin(), rules.end(), [&](const auto& rule) {
            return rule->firstItem() == wrapper && rule->firstAttribute() == LayoutAttribute::height &&
                   rule->secondItem() == inner && rule->secondAttribute() == LayoutAttribute::height;
        }));
    }
    EXPECT_EQ(built.buttons.size(), 3u);
    // Three buttons and one text, in reading order. The text is announced as "text" and not by its
    // value "a", while the buttons use their tips.
    ASSERT_EQ(built.accessible.size(), 4u);
    EXPECT_EQ(built.accessible[0]->accessibilityLabel(), "tip 1");
    EXPECT_EQ(built.accessible[3]->accessibilityLabel(), "text");

    // A root that is not a layout is placed straight into a wrapper, with no stack between them.
    const auto single = build(text("only"));
    const auto label = std::dynamic_pointer_cast<Label>(single.root()->subviews().at(0));
    ASSERT_TRUE(label);
    EXPECT_EQ(single.root()->subviews().size(), 1u) << "no line";
    // Gathers the label's edge offsets by attribute. Right and bottom are negative because
    // constants grow rightwards and downwards, so -8 moves those edges inward and the inset is 8
    // on all four sides.
    std::map<LayoutAttribute, double> edges;
    for (const auto& rule : single.root()->constraints())
        if (rule->firstItem() == label) edges[rule->firstAttribute()] = rule->constant();
    EXPECT_EQ(edges, (std::map<LayoutAttribute, double>{{LayoutAttribute::left, 8}, {LayoutAttribute::right, -8},
                                                         {LayoutAttribute::top, 8}, {LayoutAttribute::bottom, -8}}));
    // The warning comes from the single text root; the nested layouts built earlier in this test
    // add none to the count.
    EXPECT_EQ(logs->count(LogLevel::WARNING, "Structure content cell has no strcture content items"), 1u);
}

// Mixes five drawable texts with four elements that must be left out: a button without a title,
// one without a click, a text item without text, and a web view. Label indexes below follow the
// order of the five texts.
TEST_F(StructuredContentBuilderTest, TextsAlignmentStylesAndSkippedElements) {
    using platform::ui::TextStyle;
    const auto feed = QVPreferredFontType::conversationFeed;
    auto style = [](std::optional<bool> bold, std::optional<bool> italic, std::optional<StructuredContentStyleSize> size) {
        return std::make_shared<StructuredContentStyle>(bold, italic, Color::systemRed(), Color::lightGray(), size);
    };
    // The style is made without a size and then given a string that is not among the known sizes,
    // something the typed parameter of the helper could not express.
    auto oddSize = style(std::nullopt, std::nullopt, std::nullopt);
    oddSize->size = "Large";
    // The helpers always supply a title or text, so the incomplete items are made whole first and
    // then stripped.
    auto untitled = button("x");
    untitled->title = std::nullopt;
    auto clickless = button("y", nullptr);
    auto empty = text("z");
    empty->text = std::nullopt;
    const auto built = build(vertical({text("left"), text("right", true),
                                       text("large", std::nullopt, style(std::nullopt, false, StructuredContentStyleSize::large)),
                                       text("both", std::nullopt, style(true, true, StructuredContentStyleSize::small)),
                                       text("odd", std::nullopt, oddSize), untitled, clickless, empty,
                                       std::make_shared<StructuredContentWebviewItem>("https://w", std::nullopt, std::nullopt)}));
    const auto labels = testing::viewsOf<Label>(*built.container);
    ASSERT_EQ(labels.size(), 5u);
    EXPECT_EQ(labels[0]->textAlignment(), platform::ui::TextAlignment::left);
    EXPECT_EQ(labels[1]->textAlignment(), platform::ui::TextAlignment::right);
    EXPECT_EQ(labels[0]->font(), FontAdditions::qvPreferredFont(TextStyle::subheadline, feed));
    EXPECT_EQ(labels[2]->font().textStyle(), TextStyle::headline);
    // The large style leaves bold unset, so the weight that comes with the headline font must be
    // removed and not merely left alone.
    EXPECT_FALSE(labels[2]->font().isBold()) << "the headline's own weight is dropped";
    EXPECT_TRUE(labels[3]->font().isBold());
    EXPECT_TRUE(labels[3]->font().isItalic());
    EXPECT_EQ(labels[3]->font().textStyle(), TextStyle::caption1);
    // An unknown size falls back to the same text style as a text without any style, and logs one
    // warning.
    EXPECT_EQ(labels[4]->font().textStyle(), TextStyle::subheadline);
    EXPECT_EQ(labels[2]->textColor(), Color::systemRed());
    // The colour belongs to the wrapper, because the label is inset from it; colouring the label
    // alone would leave an unpainted margin.
    EXPECT_EQ(labels[2]->superview()->backgroundColor(), Color::lightGray()) << "the wrapper, inset included";
    EXPECT_EQ(labels[2]->backgroundColor(), Color::clear());
    EXPECT_EQ(logs->count(LogLevel::WARNING, "Structured content text item with unknown size"), 1u);
    EXPECT_EQ(logs->count(LogLevel::WARNING, "Structure content button item without title"), 1u);
    EXPECT_EQ(logs->count(LogLevel::WARNING, "Structure content button item without click"), 1u);
    EXPECT_EQ(logs->count(LogLevel::WARNING, "Structure content text item with out text"), 1u);
    // Both button items in this card are incomplete, so no button may be handed out for wiring.
    EXPECT_TRUE(built.buttons.empty());
    EXPECT_EQ(built.accessible.size(), 5u) << "the web view and the skipped elements are not drawn";
    EXPECT_EQ(stackIn(built.root())->arrangedSubviews().size(), 5u);
}

// Even a cache hit is applied in two steps: the picture is stored on the item during the build,
// while the view keeps its spinning loader until the main queue runs.
TEST_F(StructuredContentBuilderTest, CachedPictureIsShownOnTheMainQueueWithoutAReload) {
    cache.memory["https://i/cached"] = picture(100, 50);
    auto item = image("https://i/cached");
    int completed = 0;
    // Counts calls of the hook that leads to a row reload. It must stay at 0 here, because the
    // view made by this build receives the picture itself.
    item->imageDownloadCompleted = [&](const auto&) { ++completed; };
    const auto built = build(vertical({item}));
    const auto view = pictureIn(built);
    EXPECT_EQ(item->image, picture(100, 50)) << "stored at once";
    EXPECT_EQ(view->image()->name(), "loader_light_small") << "views change only on the main queue";
    EXPECT_DOUBLE_EQ(ratioRule(view)->multiplier(), Builder::visualElementsRatio);
    EXPECT_TRUE(view->layer()->animation(ViewAdditions::rotationAnimationKey));
    runUntilIdle();
    EXPECT_EQ(view->image()->name(), "picture");
    EXPECT_EQ(view->contentMode, platform::ui::ContentMode::scaleAspectFit);
    EXPECT_FALSE(view->layer()->animation(ViewAdditions::rotationAnimationKey));
    // Height over width: 50 / 100 = 0.5, in place of the 2:3 rule used while loading.
    EXPECT_DOUBLE_EQ(ratioRule(view)->multiplier(), 0.5) << "the picture's own ratio replaces 2:3";
    // Exactly one height rule may remain. If the placeholder's rule were kept next to the new one,
    // two different ratios would constrain the same view.
    const auto rules = view->constraints();
    EXPECT_EQ(std::count_if(rules.begin(), rules.end(),
                            [](const auto& rule) { return rule->firstAttribute() == LayoutAttribute::height; }),
              1);
    EXPECT_EQ(completed, 0);

    const auto again = build(vertical({item}));
    // The single load is the one from the first build, cache hit included. The second build finds
    // the picture on the item, and its view has it before the queue runs.
    EXPECT_EQ(cache.loads.size(), 1u) << "a later build draws the kept picture";
    EXPECT_EQ(pictureIn(again)->image()->name(), "picture");
}

// Builds the same two items twice while they are loading, so each has two open requests. Each
// callback may still run only once, because each run leads to a reload of the row.
TEST_F(StructuredContentBuilderTest, DownloadedOrFailedPictureCallsItsCallbackOnce) {
    auto fetched = image("https://i/new");
    auto broken = image("https://i/bad");
    int completed = 0;
    std::vector<platform::foundation::Error> failures;
    fetched->imageDownloadCompleted = [&](const auto&) { ++completed; };
    broken->imageDownloadFailed = [&](const auto& error) { failures.push_back(error); };
    const auto built = build(horizontal({fetched, broken}));
    EXPECT_FALSE(ratioRule(pictureIn(built))) << "no 2:3 rule outside a vertical layout";
    build(horizontal({fetched, broken}));  // rebuilt while both load: the cache joins the requests
    // Two items times two builds: joining of requests happens inside the cache, not in the
    // builder.
    EXPECT_EQ(cache.loads.size(), 4u);
    cache.finish("https://i/new", picture(40, 30));
    cache.fail("https://i/bad");
    // The answers have arrived, but callbacks wait for the main queue just as view changes do.
    EXPECT_EQ(completed, 0);
    EXPECT_TRUE(failures.empty());
    runUntilIdle();
    EXPECT_EQ(completed, 1);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].domain(), "StructuredContentItemBuilder");
    EXPECT_EQ(failures[0].code(), 111);
    EXPECT_EQ(failures[0].stringValue("Message"), "Structured content image download failed");
    // 30 / 40 = 0.75. The view had no ratio rule before, so in a horizontal layout the rule first
    // appears with the picture. The view of the first build is updated too, although a second
    // build came after it.
    EXPECT_DOUBLE_EQ(ratioRule(pictureIn(built))->multiplier(), 0.75);
    EXPECT_EQ(pictureIn(built, 1)->image()->name(), "broken_img");
    EXPECT_EQ(pictureIn(built, 1)->contentMode, platform::ui::ContentMode::center);
    // The replacement picture is stored on the item like a downloaded one. That is what stops
    // later builds from asking again and, through the reload, from failing in an endless loop.
    EXPECT_EQ(broken->image->name(), "broken_img");

    // A further build draws both kept pictures: loads stay at 4 and neither callback runs again.
    const auto rebuilt = build(horizontal({fetched, broken}));
    runUntilIdle();
    EXPECT_EQ(cache.loads.size(), 4u) << "neither is asked for again";
    EXPECT_EQ(pictureIn(rebuilt, 1)->image()->name(), "broken_img");
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(failures.size(), 1u);
}

// Covers two failures that must not call the failure callback: one settled during the build
// itself, and one where no replacement picture is available.
TEST_F(StructuredContentBuilderTest, EmptyAddressIsBrokenAtOnceAndAMissingBrokenPictureKeepsSpinning) {
    auto blank = image("");
    int failures = 0;
    blank->imageDownloadFailed = [&](const auto&) { ++failures; };
    const auto built = build(vertical({blank}));
    // Checked before runUntilIdle on purpose, since the broken picture must be there with no
    // spinner as soon as the build returns.
    const auto view = pictureIn(built);
    EXPECT_EQ(view->image()->name(), "broken_img");
    EXPECT_FALSE(view->layer()->animation(ViewAdditions::rotationAnimationKey));
    EXPECT_TRUE(cache.loads.empty());
    runUntilIdle();
    EXPECT_EQ(failures, 0) << "nothing to reload: this build shows it";

    // With this flag set, a failed load has nothing to show in its place. The item keeps no
    // picture, the spinner goes on, and the callback stays silent, as a reload would have nothing
    // new to draw.
    brokenMissing = true;
    auto lost = image("https://i/lost");
    lost->imageDownloadFailed = [&](const auto&) { ++failures; };
    const auto spinning = build(vertical({lost}));
    cache.fail("https://i/lost");
    runUntilIdle();
    EXPECT_TRUE(pictureIn(spinning)->layer()->animation(ViewAdditions::rotationAnimationKey));
    EXPECT_FALSE(lost->image);
    // Both items share this counter, so 0 covers the two of them.
    EXPECT_EQ(failures, 0);
}

// An element with a click is covered by a button, and the button takes its place in the reading
// order. An element without one represents itself, so the card yields two buttons but three
// accessible views.
TEST_F(StructuredContentBuilderTest, ClicksOnPicturesAndMapsCoverThemWithAnAccessibleButton) {
    auto tappable = image("https://i/1", aClick());
    auto place = map(aClick());
    const auto built = build(vertical({tappable, place, image("https://i/2")}));
    ASSERT_EQ(built.buttons.size(), 2u);
    ASSERT_EQ(built.accessible.size(), 3u);
    EXPECT_EQ(built.accessible[0], built.buttons[0]);
    EXPECT_EQ(built.accessible[1], built.buttons[1]);
    EXPECT_EQ(built.accessible[0]->accessibilityLabel(), "photo");
    EXPECT_EQ(built.buttons[0]->click(), tappable->click);
    // The button is a subview of the picture, so it moves and resizes with it; the image view must
    // let touches through to its subviews for this to work.
    EXPECT_EQ(built.buttons[0]->superview(), pictureIn(built, 0));
    EXPECT_EQ(built.buttons[0]->currentTitle().value_or("?"), "");
    EXPECT_TRUE(pictureIn(built, 0)->accessibilityLabel()) << "a covered picture keeps its label";
    EXPECT_FALSE(pictureIn(built, 1)->isAccessibilityElement());
    EXPECT_FALSE(pictureIn(built, 1)->accessibilityLabel()) << "a covered map loses its label";
    // The last picture has no click, so the image view itself is the accessible element.
    EXPECT_EQ(built.accessible[2], pictureIn(built, 2));
}

TEST_F(StructuredContentBuilderTest, MapSnapshotIsMadeOnceWithThePinOnItsCentre) {
    // The scale has to be set before the build, because the snapshot request carries it.
    platform::ui::Screen::main().setScale(2);
    ScreenSettings::shared().structuredContentMapLatitudeDeltaDeltaSpan = 0.02;
    auto place = map();
    const auto built = build(horizontal({place}));
    const auto view = pictureIn(built);
    // The map stands in a horizontal layout here, where a picture still loading would have no
    // ratio rule.
    EXPECT_DOUBLE_EQ(ratioRule(view)->multiplier(), Builder::visualElementsRatio) << "2:3 in every parent";
    EXPECT_EQ(view->contentMode, platform::ui::ContentMode::scaleAspectFill);
    // The view starts empty, with no loader image, and is filled once the snapshot is ready.
    EXPECT_FALSE(view->image());
    ASSERT_EQ(maps->requests.size(), 1u);
    const auto& asked = maps->requests[0];
    EXPECT_DOUBLE_EQ(asked.region.center.latitude, 32.08);
    EXPECT_DOUBLE_EQ(asked.region.center.longitude, 34.78);
    EXPECT_DOUBLE_EQ(asked.region.span.latitudeDelta, 0.02);
    EXPECT_DOUBLE_EQ(asked.region.span.longitudeDelta, 0.01);
    EXPECT_EQ(asked.scale, 2);
    EXPECT_EQ(asked.size, platform::maps::MapSnapshotOptions::defaultSize);
    runUntilIdle();
    ASSERT_TRUE(place->snapShotImage);
    ASSERT_EQ(view->image(), place->snapShotImage);
    const auto& snapshot = *place->snapShotImage;
    // 512 pixels at scale 2 correspond to 256 points, which puts the centre of the snapshot at
    // pixel 256 on each axis.
    EXPECT_EQ(snapshot.pixelWidth(), 512);
    EXPECT_FALSE(snapshot.hasAlpha());
    // The pin's tip on the centre: its head above it, the map everywhere else.
    EXPECT_EQ(snapshot.pixelAt(10, 10), maps->colour);
    // The row is 256 - 64 + 16 = 208, which is 48 pixels above the centre and inside the pin. The
    // next check reads row 276, 20 pixels below the centre, and must find plain map; a pin centred
    // on the place would probably reach into it.
    EXPECT_EQ(snapshot.pixelAt(256, 256 - 2 * 32 + 16), Color::fromRgb255(0xE5, 0x24, 0x2D));
    EXPECT_EQ(snapshot.pixelAt(256, 256 + 20), maps->colour);

    build(horizontal({place}));
    EXPECT_EQ(maps->requests.size(), 1u) << "the kept snapshot is shown";

    // Makes the following snapshot request fail. A new map item is needed, because the first one
    // already holds its snapshot and would not ask again.
    maps->error = platform::foundation::Error("MapService", 3, {{platform::foundation::Error::LocalizedDescriptionKey,
                                                                 std::string("offline")}});
    auto failing = map();
    const auto failed = build(vertical({failing}));
    runUntilIdle();
    // A failure leaves nothing on the item and nothing in the view; it is only logged, with the
    // error's localized description in the message.
    EXPECT_FALSE(failing->snapShotImage);
    EXPECT_FALSE(pictureIn(failed)->image());
    EXPECT_TRUE(logs->has(LogLevel::INFO, "error in creating map snapshot with error: offline"));
}

// The chain is far deeper than the allowed layout depth, so both builder steps have to stop at the
// bound instead of following it to the end.
TEST_F(StructuredContentBuilderTest, DeepNestingIsCutAtTheBoundWithoutRecursion) {
    Item root = text("deepest");
    for (int i = 0; i < 100000; ++i) root = vertical({root});
    const auto built = build(root);
    // There is one stack per layout level, so the number of stacks shows exactly where the builder
    // stopped.
    EXPECT_EQ(testing::viewsOf<StackView>(*built.container).size(),
              static_cast<std::size_t>(StructuredContentSeparators::maxLayoutDepth));
    // The only text sits at the very bottom, below the cut, so nothing readable is produced.
    EXPECT_TRUE(built.accessible.empty());
    EXPECT_EQ(logs->count(LogLevel::WARNING, "Structure content layout nested too deeply"), 2u)
        << "once when marking, once when building";
    // Freed without recursion through the tree's owners is the model's business; unwind here.
    for (auto* layout = dynamic_cast<StructuredContentLayoutItem*>(root.get()); layout != nullptr;) {
        // The child is taken before the list is cleared, so it survives. Assigning it to root then
        // releases a parent that no longer holds any children, and each level is freed on its own
        // instead of in a chain of nested destructors.
        auto next = layout->itemsArray->front();
        layout->itemsArray->clear();
        root = next;
        // The old pointer refers to a layout that may just have been freed, so it is read again
        // from the new root. At the text the cast gives null and the loop ends.
        layout = dynamic_cast<StructuredContentLayoutItem*>(root.get());
    }
}

TEST_F(StructuredContentBuilderTest, ButtonKeepsItsClickAndUsesTheFeedBodyFont) {
    const auto click = aClick();
    const auto made = StructuredContentButton::make(click);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->click(), click);
    // The button is created without a size; its place on the card comes from the layout.
    EXPECT_EQ(made->frame(), platform::ui::Rect{});
    EXPECT_EQ(made->titleLabel()->font(),
              FontAdditions::qvPreferredFont(platform::ui::TextStyle::body, QVPreferredFontType::conversationFeed));
    // A button cannot exist without a click, so make returns null and callers have to check for
    // it.
    EXPECT_FALSE(StructuredContentButton::make(nullptr));
    const auto built = build(vertical({button("Go", click)}));
    ASSERT_EQ(built.buttons.size(), 1u);
    EXPECT_EQ(built.buttons[0]->click(), click);
    EXPECT_EQ(built.buttons[0]->currentTitle(), "Go");
    EXPECT_EQ(built.buttons[0]->titleColor(platform::ui::ControlStateNormal), QVColor::QVLightBlue());
    // The builder only returns its buttons. Attaching the tap handler is left to whoever called
    // it, so a button used outside the cell does nothing when tapped.
    EXPECT_EQ(built.buttons[0]->actionCount(), 0u) << "the cell wires the taps";
}

}  // namespace
}  // namespace orvanta
