#include "UiTestSupport.h"

#include "platform/ui/controls/AttributedLabel.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/LinkDetection.h"
#include "platform/ui/controls/TextView.h"
#include "platform/ui/text/AttributedString.h"
#include "platform/ui/text/Font.h"
#include "platform/ui/text/TextMetrics.h"

#include <gmock/gmock.h>
#include <unicode/ubrk.h>
#include <unicode/ustring.h>

#include <functional>
#include <random>

// Inside the toolkit's namespace rather than a file-wide using-directive, which a unity batch
// would carry into the files after this one.
namespace platform::ui {
namespace {

class TextLayoutTest : public orvanta::testing::UiTest {};

TEST_F(TextLayoutTest, MetricsModelIsFixedAdvancePerGraphemeWithWordWrap) {
    const Font font = Font::systemFont(20);  // advance 10, line 24
    struct Case {
        const char* text;
        double width;
        int lines;
        Size expected;
    } cases[] = {
        {"", 100, 0, {0, 0}},
        {"hello", TextMetrics::unlimited, 0, {50, 24}},
        {"hello world", 100, 0, {50, 48}},              // "hello " / "world"
        {"hello world", 110, 0, {110, 24}},             // fits exactly
        {"hello   ", 100, 0, {50, 24}},                 // trailing spaces take no room
        {"abcdefghijklmno", 100, 0, {100, 48}},         // a long word breaks between graphemes
        {"aa bb cc dd ee", 50, 2, {50, 48}},            // limited to two of three lines
        {"a\n\nb", 100, 0, {10, 72}},                   // empty paragraph keeps its line
        {"a\n", 100, 0, {10, 48}},                      // a final line break opens a line
        {"\xC3\xA9t\xC3\xA9", 100, 0, {30, 24}},        // é t é: three graphemes
        {"e\xCC\x81", 100, 0, {10, 24}},                // e + combining acute: one grapheme
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 100, 0, {10, 24}},  // thumbs up with skin tone
        {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 100, 0, {10, 24}},  // a flag: two code points, one grapheme
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextMetrics::measure(c.text, font, c.width, c.lines), c.expected);
    }
    // Stable: the same question gives the same answer, and the unit is the font size.
    const std::string message = "Thanks for waiting, an agent will be with you shortly.";
    const Size first = TextMetrics::measure(message, Font::preferredFont(TextStyle::body), 240, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(TextMetrics::measure(message, Font::preferredFont(TextStyle::body), 240, 0), first);
    EXPECT_DOUBLE_EQ(first.height / Font::preferredFont(TextStyle::body).lineHeight(), 2.0);
}

// In a grid of cells (a terminal's) every text is laid out in them whatever its size: a line is a
// row, a grapheme the cells it takes there (two for a wide character or an emoji).
TEST_F(TextLayoutTest, InAGridOfCellsALineIsARowAndAGraphemeTakesItsCells) {
    Font::setCellMetrics(6, 10);
    struct Case {
        const char* text;
        double size;
        double width;
        Size expected;
    } cases[] = {
        {"hello", 17, TextMetrics::unlimited, {30, 10}},
        {"hello", 12, TextMetrics::unlimited, {30, 10}},                 // every size alike
        {"hello world", 17, 36, {30, 20}},                                // two rows
        {"ok \xF0\x9F\x98\x80", 17, TextMetrics::unlimited, {30, 10}},  // the emoji takes two cells
        {"\xE6\x97\xA5\xE6\x9C\xAC", 17, 18, {12, 20}},              // a wide character a row
        {"e\xCC\x81", 17, TextMetrics::unlimited, {6, 10}},              // e + combining acute: one cell
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextMetrics::measure(c.text, Font::systemFont(c.size), c.width, 0), c.expected);
    }
    Font::setCellMetrics(0, 0);
    EXPECT_EQ(TextMetrics::measure("hello", Font::systemFont(20), TextMetrics::unlimited, 0), (Size{50, 24}));
}

TEST_F(TextLayoutTest, BoundingSizeDropsLinesBeyondTheHeightAndAttributedRunsUseTheirFonts) {
    const Font font = Font::systemFont(10);  // advance 5, line 12
    EXPECT_EQ(TextMetrics::boundingSize("aaaa bbbb cccc", font, {25, 30}), (Size{20, 24}));
    AttributedString text("small BIG");
    TextAttributes big;
    big.font = Font::systemFont(20);
    text.addAttributes(big, {6, 3});
    EXPECT_EQ(TextMetrics::measure(text, font), (Size{6 * 5 + 3 * 10, 24}));
    TextAttributes spaced;
    ParagraphStyle style;
    style.lineHeightMultiple = 1.5;
    spaced.paragraphStyle = style;
    AttributedString tall("x", spaced);
    EXPECT_DOUBLE_EQ(TextMetrics::measure(tall, font).height, 18);
}

TEST_F(TextLayoutTest, AttributedStringsCountUtf16AndMergeRuns) {
    AttributedString s("caf\xC3\xA9 \xF0\x9F\x98\x80 link");  // "café 😀 link"
    EXPECT_EQ(s.length(), 12u);                              // the emoji is two units
    TextAttributes link;
    link.link = "https://example.com";
    link.underlineStyle = UnderlineStyleSingle;
    s.addAttributes(link, {8, 4});
    TextAttributes red;
    red.foregroundColor = Color::systemRed();
    s.addAttributes(red, {5, 5});  // the emoji, the space and "l"
    EXPECT_EQ(utf16::substring(s.string(), {5, 2}), "\xF0\x9F\x98\x80");
    ASSERT_EQ(s.links().size(), 1u);
    EXPECT_EQ(s.links()[0].first, (TextRange{8, 4}));  // one link across two styled runs
    TextRange effective;
    EXPECT_EQ(s.attributes(9, &effective).foregroundColor, Color::systemRed());
    EXPECT_EQ(effective, (TextRange{8, 2}));
    s.removeAttribute(TextAttribute::foregroundColor, {0, s.length()});
    EXPECT_EQ(s.runs().size(), 2u);
    // Ranges past the end are cut, never an error.
    s.addAttributes(red, {10, 100});
    EXPECT_EQ(s.runs().back().range, (TextRange{10, 2}));
    s.addAttributes(red, {50, 2});
    EXPECT_EQ(s.attributedSubstring({8, 100}).string(), "link");
}

TEST_F(TextLayoutTest, LabelsSizeToTheirTextAndFollowTheTextSize) {
    auto label = Label::make("Today");
    label->setFont(Font::preferredFont(TextStyle::body));
    label->setAdjustsFontForContentSizeCategory(true);
    const Size normal = label->intrinsicContentSize();
    EXPECT_DOUBLE_EQ(normal.width, 128.0 / 3);  // 42.5 rounded up to a pixel at scale 3
    EXPECT_NEAR(normal.height, 20.4, 1.0 / 3);  // rounded up to a pixel
    Application::shared().setPreferredContentSizeCategory(ContentSizeCategory::extraExtraExtraLarge);
    EXPECT_DOUBLE_EQ(label->font().pointSize(), 23);
    EXPECT_GT(label->intrinsicContentSize().width, normal.width);

    auto multi = Label::make("one two three four five six");
    multi->setFont(Font::systemFont(10));
    multi->setNumberOfLines(0);
    EXPECT_EQ(multi->sizeThatFits({50, 0}), (Size{50, 36}));
    multi->setNumberOfLines(2);
    EXPECT_DOUBLE_EQ(multi->sizeThatFits({50, 0}).height, 24);
    EXPECT_EQ(Label::make()->intrinsicContentSize(), (Size{0, 0}));
}

TEST_F(TextLayoutTest, GlyphsAreMeasuredPerLineWhenAsked) {
    const Font font = Font::systemFont(20);  // advance 10, line 24
    TextMetrics::Options options;
    options.maxWidth = 40;
    // "ab 😀" / "cdef" / "g": an emoji is one grapheme of two UTF-16 units; a line break and
    // the spaces at a line's end belong to the line.
    const TextLayout layout = TextMetrics::layout("ab \xF0\x9F\x98\x80\ncdefg", font, options);
    ASSERT_EQ(layout.lineCount(), 3u);
    EXPECT_EQ(layout.lines[0].range, (TextRange{0, 6}));
    EXPECT_EQ(layout.glyphs(0), (std::vector<TextLine::Glyph>{{0, 1, 0, 10}, {1, 1, 10, 10}, {2, 1, 20, 10}, {3, 2, 30, 10}}));
    EXPECT_EQ(layout.glyphs(1), (std::vector<TextLine::Glyph>{{6, 1, 0, 10}, {7, 1, 10, 10}, {8, 1, 20, 10}, {9, 1, 30, 10}}));
    EXPECT_EQ(layout.glyphs(2), (std::vector<TextLine::Glyph>{{10, 1, 0, 10}}));
    EXPECT_EQ(layout.characterIndexAt({35, 5}), 3u);
    EXPECT_EQ(layout.characterIndexAt({15, 30}), 7u);
    EXPECT_EQ(layout.characterIndexAt({15, 60}), std::nullopt);  // past the last glyph
    EXPECT_TRUE(layout.glyphs(3).empty());
    // Measuring alone keeps nothing to find glyphs with.
    options.glyphs = false;
    EXPECT_TRUE(TextMetrics::layout("abc", font, options).glyphs(0).empty());
}

TEST_F(TextLayoutTest, AVeryLongTextIsLaidOutWholeAndHitTestedAtItsEnd) {
    const Font font = Font::systemFont(20);  // advance 10, line 24
    std::string words;
    while (words.size() < 1024 * 1024) words += "please see https://example.com/help for the answer ";
    // Joining graphemes (a skin tone, a combining accent, a flag) among plain ones.
    std::string mixed;
    while (mixed.size() < 256 * 1024) mixed += "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD caf" "e\xCC\x81 \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\n";
    for (const auto& text : {words, std::string(1024 * 1024, 'x'), mixed}) {
        SCOPED_TRACE(text.substr(0, 12));
        TextMetrics::Options options;
        options.maxWidth = 240;
        const TextLayout layout = TextMetrics::layout(text, font, options);
        // The lines follow each other over the whole text, every one as tall as the font's line.
        ASSERT_FALSE(layout.lines.empty());
        std::size_t next = 0;
        for (const TextLine& line : layout.lines) {
            ASSERT_EQ(line.range.location, next);
            ASSERT_LE(line.width, 240.0);
            next = line.range.end();
        }
        EXPECT_EQ(next, utf16::length(text));
        EXPECT_FALSE(layout.truncated);
        EXPECT_DOUBLE_EQ(layout.size.height, 24.0 * static_cast<double>(layout.lineCount()));
        // The last line's glyphs are its own, and a point on one finds it.
        const std::size_t last = layout.lineCount() - (text.back() == '\n' ? 2 : 1);
        const auto glyphs = layout.glyphs(last);
        ASSERT_FALSE(glyphs.empty());
        EXPECT_EQ(glyphs.front().index, layout.lines[last].range.location);
        const TextLine::Glyph& g = glyphs[glyphs.size() / 2];
        EXPECT_EQ(layout.characterIndexAt({g.x + 1, layout.lines[last].y + 1}), g.index);

        // A line limit stops the layout there, with the rest of the text on the last line.
        options.maxLines = 2;
        const TextLayout two = TextMetrics::layout(text, font, options);
        ASSERT_EQ(two.lineCount(), 2u);
        EXPECT_TRUE(two.truncated);
        EXPECT_EQ(two.lines[1].range.end(), utf16::length(text));
        EXPECT_EQ(two.glyphs(1), layout.glyphs(1));
    }
}

TEST_F(TextLayoutTest, ALabelLaysItsTextOutOnceToMeasurePlaceAndDrawIt) {
    // Three links of 15 characters (and a space) fill 47 of a line's 48 places.
    std::string text;
    while (text.size() < 64 * 1024) text += "https://ex.co/a ";
    const auto make = [&] {
        auto label = AttributedLabel::make({0, 0, 240, 40});
        label->setNumberOfLines(0);
        label->setFont(Font::systemFont(10));  // advance 5, line 12
        label->setEnabledTextCheckingTypes(TextCheckingTypeLink);
        label->setText(text);
        return label;
    };
    auto label = make();
    // A bubble measures at the room it has, then gives the label the width it needs.
    const Size fits = label->sizeThatFits({240, 0});
    const auto measured = label->textLayout(240, false);
    EXPECT_TRUE(measured->lines.empty());  // measuring keeps nothing per line
    EXPECT_EQ(fits.width, 235.0);
    label->setFrame({0, 0, fits.width, fits.height});
    label->draw(label->bounds());
    EXPECT_EQ(label->textLayout(fits.width, false), measured);
    EXPECT_EQ(label->lastTextFrame().height(), fits.height);
    // A tap lays the lines out, once.
    ASSERT_FALSE(label->links().empty());
    EXPECT_EQ(label->linkAt({7, 1}), label->links().front());
    const auto withLines = label->textLayout(fits.width);
    EXPECT_EQ(withLines->size, measured->size);
    EXPECT_EQ(withLines->lineCount() * 12.0, fits.height);
    EXPECT_EQ(label->linkAt({7, 13}), label->links()[3]);
    EXPECT_EQ(label->textLayout(fits.width), withLines);
    // The same text set again is the same text.
    label->setText(std::string(text));
    EXPECT_EQ(label->textLayout(fits.width), withLines);

    // Whatever shapes the text makes a new layout, which shows the change.
    using Check = std::function<void(const TextLayout& before, const TextLayout& after)>;
    const Check taller = [](const TextLayout& before, const TextLayout& after) {
        EXPECT_GT(after.size.height, before.size.height);
    };
    const auto height = [](double expected) {
        return Check([expected](const TextLayout&, const TextLayout& after) { EXPECT_EQ(after.size.height, expected); });
    };
    const auto centred = [](const TextLayout&, const TextLayout& after) { EXPECT_EQ(after.lines[0].x, 2.5); };
    struct Change {
        const char* what;
        std::function<void(AttributedLabel&)> apply;
        Check check;
    } changes[] = {
        {"a shorter text", [](AttributedLabel& l) { l.setText(std::string("https://ex.co/a")); }, height(12)},
        {"a larger font", [](AttributedLabel& l) { l.setFont(Font::systemFont(20)); }, taller},
        {"a line limit", [](AttributedLabel& l) { l.setNumberOfLines(2); }, height(24)},
        {"a line height set on the label", [](AttributedLabel& l) { l.lineHeightMultiple = 2; }, taller},
        {"centred lines", [](AttributedLabel& l) { l.setTextAlignment(TextAlignment::center); }, centred},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        auto changed = make();
        const auto before = changed->textLayout(240);
        change.apply(*changed);
        const auto after = changed->textLayout(240);
        ASSERT_NE(after, before);
        change.check(*before, *after);
        EXPECT_EQ(changed->textLayout(240), after);
    }
    // Centred lines move with the width: a narrower one is laid out anew.
    label->setTextAlignment(TextAlignment::center);
    EXPECT_NE(label->textLayout(fits.width), label->textLayout(240));
}

TEST_F(TextLayoutTest, ALabelHandsOverItsTextWhileWhatItLaidOutKeepsIt) {
    auto label = AttributedLabel::make({0, 0, 240, 40});
    label->setEnabledTextCheckingTypes(TextCheckingTypeLink);
    label->setText(std::string("see https://example.com"));
    ASSERT_EQ(label->links().size(), 1u);
    const auto shown = label->textLayout(240);
    EXPECT_EQ(label->takeText(), "see https://example.com");
    EXPECT_EQ(label->text(), std::nullopt);
    EXPECT_TRUE(label->links().empty());
    label->setText(std::string("other"));
    // The layout made before shares the text it was made of, which stays as it was.
    EXPECT_EQ(shown->source->text.string(), "see https://example.com");
    EXPECT_EQ(shown->glyphs(0).size(), 23u);
    EXPECT_EQ(label->takeText(), "other");
}

// The grapheme boundaries layout finds on its own (plain letters, marks after a letter) and
// through ICU (joiners, flags, Hangul, prepended and spacing marks) are ICU's own, however the
// pieces meet.
TEST_F(TextLayoutTest, GraphemeBoundariesAreIcusInEveryMixOfJoiningPieces) {
    const std::vector<std::string> pieces = {
        "a", "e", " ", "\t", "\r", "\n", "\xc3\xa9", "\xd0\x96",          // letters, space, line ends
        "\xcc\x81", "\xcc\x88", "\xe2\x80\x8c",                         // combining marks, ZWNJ (extend)
        "\xf0\x9f\x91\x8d", "\xf0\x9f\x8f\xbd", "\xe2\x80\x8d",           // emoji, skin tone, ZWJ
        "\xe2\x9d\xa4", "\xef\xb8\x8f", "\xf0\x9f\x87\xab", "\xf0\x9f\x87\xb7",  // heart, VS16, regional indicators
        "\xe1\x84\x80", "\xe1\x85\xa1", "\xe1\x86\xa8", "\xea\xb0\x80",      // Hangul L, V, T, LV
        "\xd8\x80", "\xe0\xa4\x83", "\xc2\x85", "\xe0\xa4\x95",           // prepend, spacing mark, control, Devanagari
    };
    std::mt19937 random(7);
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* icu = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 10);
        for (int k = 0; k < count; ++k) text += pieces[random() % pieces.size()];
        std::u16string units(text.size(), u'\0');
        int32_t length = 0;
        status = U_ZERO_ERROR;
        u_strFromUTF8(reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()), &length, text.data(),
                      static_cast<int32_t>(text.size()), &status);
        ASSERT_TRUE(U_SUCCESS(status));
        status = U_ZERO_ERROR;
        ubrk_setText(icu, reinterpret_cast<const UChar*>(units.data()), length, &status);
        std::vector<std::size_t> expected;
        for (int32_t at = ubrk_next(icu); at != UBRK_DONE; at = ubrk_next(icu)) expected.push_back(static_cast<std::size_t>(at));
        ubrk_first(icu);

        std::vector<std::size_t> found;
        for (std::size_t k = 1; k <= TextMetrics::graphemeCount(text); ++k) {
            found.push_back(utf16::length(TextMetrics::prefixGraphemes(text, k)));
        }
        ASSERT_EQ(found, expected) << testing::PrintToString(text);
    }
    ubrk_close(icu);
}

TEST_F(TextLayoutTest, FontsByStyleNameAndTraits) {
    EXPECT_EQ(rawValue(TextStyle::caption1), "UICTFontTextStyleCaption1");
    EXPECT_EQ(textStyleFromRaw("UICTFontTextStyleSubhead"), TextStyle::subheadline);
    EXPECT_DOUBLE_EQ(Font::preferredFont(TextStyle::footnote).pointSize(), 13);
    EXPECT_DOUBLE_EQ(Font::preferredFont(TextStyle::body, ContentSizeCategory::accessibilityExtraExtraExtraLarge).pointSize(), 53);
    EXPECT_FALSE(Font::named("NoSuchFont", 17).has_value());
    const auto helvetica = Font::named("Helvetica", 0);
    ASSERT_TRUE(helvetica.has_value());
    EXPECT_DOUBLE_EQ(helvetica->pointSize(), 17);
    EXPECT_EQ(helvetica->withTraits(FontTraitBold)->fontName(), "Helvetica-Bold");
    EXPECT_FALSE(Font::named("Georgia", 12)->withTraits(FontTraitItalic).has_value());
    Font::installFont("Brand-Regular", "Brand");
    EXPECT_TRUE(Font::named("Brand-Regular", 14).has_value());
    EXPECT_TRUE(Font::systemFont(12).withTraits(FontTraitBold)->isBold());
}

class EditLog : public TextViewDelegate {
public:
    std::vector<std::string> events;
    bool refuse = false;
    bool textViewShouldChangeText(TextView&, TextRange range, const std::string& text) override {
        events.push_back("should " + std::to_string(range.location) + "," + std::to_string(range.length) + " '" + text + "'");
        return !refuse;
    }
    void textViewDidChange(TextView& view) override { events.push_back("changed '" + view.text() + "'"); }
    void textViewDidBeginEditing(TextView&) override { events.push_back("begin"); }
    void textViewDidEndEditing(TextView&) override { events.push_back("end"); }
};

TEST_F(TextLayoutTest, TextViewEditsGoThroughItsDelegateAndFirstResponder) {
    auto view = TextView::make({0, 0, 200, 50});
    view->setFont(Font::systemFont(10));
    auto log = std::make_shared<EditLog>();
    view->textViewDelegate = log;
    EXPECT_TRUE(view->becomeFirstResponder());
    EXPECT_TRUE(view->isFirstResponder());
    EXPECT_TRUE(view->insertText("hi"));
    EXPECT_TRUE(view->insertText(" \xF0\x9F\x98\x80"));
    EXPECT_EQ(view->selectedRange(), (TextRange{5, 0}));
    EXPECT_TRUE(view->deleteBackward());  // the whole emoji
    EXPECT_EQ(view->text(), "hi ");
    log->refuse = true;
    EXPECT_FALSE(view->insertText("x"));
    EXPECT_EQ(view->text(), "hi ");
    view->setText("set from code");  // no delegate calls
    EXPECT_TRUE(view->resignFirstResponder());
    EXPECT_EQ(log->events, (std::vector<std::string>{"begin", "should 0,0 'hi'", "changed 'hi'",
                                                     "should 2,0 ' \xF0\x9F\x98\x80'", "changed 'hi \xF0\x9F\x98\x80'",
                                                     "should 3,2 ''", "changed 'hi '", "should 3,0 'x'", "end"}));
    // Content height: lines plus the container insets.
    view->setText("");
    EXPECT_DOUBLE_EQ(view->contentSize().height, 12 + 16);
    view->setText("a\nb\nc");
    EXPECT_DOUBLE_EQ(view->contentSize().height, 36 + 16);
}


TEST(LinkDetectionTest, FindsAddressesMailAndPhoneNumbersOfTheKindsAsked) {
    using Kind = AttributedLabel::Link::Kind;
    struct Case {
        std::string text;
        unsigned types;
        std::vector<AttributedLabel::Link> expected;
    };
    const unsigned both = TextCheckingTypeLink | TextCheckingTypePhoneNumber;
    const std::vector<Case> cases = {
        {"See https://example.com/help.", both, {{{4, 24}, Kind::url, "https://example.com/help"}}},
        {"(www.example.com/a?b=1)", both, {{{1, 21}, Kind::url, "http://www.example.com/a?b=1"}}},
        {"Write to help@example.co.uk!", both, {{{9, 18}, Kind::url, "mailto:help@example.co.uk"}}},
        {"Call +1 (555) 123-4567 today", both, {{{5, 17}, Kind::phoneNumber, "+1 (555) 123-4567"}}},
        {"Call +1 (555) 123-4567 today", TextCheckingTypeLink, {}},
        {"https://example.com/1234567", TextCheckingTypePhoneNumber, {}},
        {"Order 12345 or A1234567", both, {}},
        {"https:// and www. alone", both, {}},
        // Ranges count UTF-16 units: the emoji before the address takes two.
        {"😀 http://a.b", both, {{{3, 10}, Kind::url, "http://a.b"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(detectLinks(c.text, c.types), c.expected) << c.text;
}

TEST(LinkDetectionTest, LongTextsAreSearchedOnlyAtTheirStartAndNeverExhaustTheStack) {
    using Kind = AttributedLabel::Link::Kind;
    const unsigned both = TextCheckingTypeLink | TextCheckingTypePhoneNumber;
    const std::string repeated = "Call +1 555 123 4567 or see https://example.com/x, ";  // 51 characters
    std::string megabyte;
    while (megabyte.size() < 1024 * 1024) megabyte += repeated;
    struct Case {
        std::string name;
        std::string text;
        std::size_t links;
    };
    const std::vector<Case> cases = {
        {"letters without a space", std::string(60 * 1024, 'a'), 0},
        {"one address of 100 KB", "https://example.com/" + std::string(100 * 1024, 'a'), 0},
        {"an address cut at the searched part", std::string(maxDetectedCharacters - 10, ' ') + "https://example.com/abc", 0},
        {"an address ending in the searched part", std::string(maxDetectedCharacters - 30, ' ') + "https://a.example/ " +
                                                       std::string(100 * 1024, 'b'), 1},
        {"separators of a phone number", "1" + std::string(200 * 1024, ' ') + "1", 0},
        {"mail domains", "a@" + std::string(50 * 1024, 'b') + std::string(50 * 1024, '.'), 0},
        {"at signs", std::string(200 * 1024, '@'), 0},
        {"a megabyte of links and numbers", megabyte, 2 * (maxDetectedCharacters / repeated.size())},
    };
    for (const auto& c : cases) {
        const auto links = detectLinks(c.text, both);
        EXPECT_EQ(links.size(), c.links) << c.name;
        for (const auto& link : links) EXPECT_LE(link.range.end(), maxDetectedCharacters) << c.name;
    }
    const auto links = detectLinks(megabyte, both);
    ASSERT_GE(links.size(), 2u);
    EXPECT_EQ(links[0], (AttributedLabel::Link{{5, 15}, Kind::phoneNumber, "+1 555 123 4567"}));
    EXPECT_EQ(links[1], (AttributedLabel::Link{{28, 21}, Kind::url, "https://example.com/x"}));
}

TEST(LinkDetectionTest, MailAndPhoneNumbersAtTheirEdges) {
    using Kind = AttributedLabel::Link::Kind;
    struct Case {
        std::string text;
        std::vector<AttributedLabel::Link> expected;
    };
    const unsigned both = TextCheckingTypeLink | TextCheckingTypePhoneNumber;
    const std::vector<Case> cases = {
        // The domain ends after the last part that starts with two letters.
        {"a@b.cc.d1 x", {{{0, 6}, Kind::url, "mailto:a@b.cc"}}},
        {"a@b.com1", {{{0, 7}, Kind::url, "mailto:a@b.com"}}},
        {"x@foo.bar@q.com", {{{0, 9}, Kind::url, "mailto:x@foo.bar"}}},
        {"@b.com a@b..com a@b.c", {}},
        {"mail: see https://x.test/a@b.com", {{{10, 22}, Kind::url, "https://x.test/a@b.com"}}},
        // Seven to fifteen digits, not inside a word.
        {"(555) 123-4567.", {{{0, 14}, Kind::phoneNumber, "(555) 123-4567"}}},
        {"12 34 56", {}},
        {"1234567890123456", {}},
        {"x+1 555 1234567", {}},
        {"wwww.example.com awww.example.com", {}},
        {"HTTPS://EXAMPLE.COM/A", {{{0, 21}, Kind::url, "HTTPS://EXAMPLE.COM/A"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(detectLinks(c.text, both), c.expected) << c.text;
}

TEST(LinkDetectionTest, AnAttributedLabelDetectsWithTheSystemsOwnDetection) {
    auto label = AttributedLabel::make({0, 0, 300, 40});
    label->setEnabledTextCheckingTypes(TextCheckingTypeLink);
    label->setText("Our help pages are at https://www.example.com/help");
    ASSERT_EQ(label->links().size(), 1U);
    EXPECT_EQ(label->links()[0].value, "https://www.example.com/help");
}

}  // namespace
}  // namespace platform::ui
