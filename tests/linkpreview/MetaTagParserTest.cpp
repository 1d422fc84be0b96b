#include "linkpreview/MetaTagParser.h"
#include "linkpreview/OGTag.h"
#include "linkpreview/PreviewURL.h"
#include "session/support/DescriptionText.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace orvanta::testing {
namespace {

ParsedPage parse(const std::string& html, bool useNonOGTags = true,
                 const std::string& pageURL = "http://pages.test:8080/dir/page.html") {
    auto parsed = MetaTagParser::parse(pageURL, pageURL, html, OGTag::linkPreviewTags(), useNonOGTags);
    EXPECT_TRUE(parsed.has_value());
    return parsed.value_or(ParsedPage{});
}

std::string head(const std::string& metas) { return "<html><head>" + metas + "</head><body>x</body></html>"; }

std::optional<std::string> valueOf(const ParsedPage& page, const std::string& key) {
    const auto found = page.find(key);
    return found == page.end() ? std::nullopt : std::optional<std::string>(found->second);
}

TEST(OGTagTest, TableAndKind) {
    const auto tags = OGTag::linkPreviewTags();
    ASSERT_EQ(tags.size(), 5u);
    const char* keys[] = {"title", "url", "image", "description", "site_name"};
    const bool decoded[] = {true, false, false, true, true};
    for (std::size_t i = 0; i < tags.size(); ++i) {
        EXPECT_EQ(tags[i].key, keys[i]);
        EXPECT_EQ(tags[i].encodeHtml, decoded[i]);
    }
    EXPECT_EQ(linkPreviewTagTypeFromRaw("og"), LinkPreviewTagType::og);
    EXPECT_FALSE(linkPreviewTagTypeFromRaw("OG").has_value());
    EXPECT_EQ(rawValue(LinkPreviewTagType::og), "og");
}

TEST(MetaTagParserTest, FindsValuesAsTheTagsSay) {
    struct Case {
        const char* name;
        std::string html;
        bool useNonOGTags;
        const char* key;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"open graph title", head(R"(<meta property="og:title" content="Hello">)"), true, "title", "Hello"},
        {"last property wins", head(R"(<meta property="og:title" content="A"><meta property="og:title" content="B">)"),
         true, "title", "B"},
        {"property over an earlier name",
         head(R"(<meta name="description" content="named"><meta property="og:description" content="og">)"), true,
         "description", "og"},
        {"first name wins", head(R"(<meta name="description" content="one"><meta name="description" content="two">)"),
         true, "description", "one"},
        {"names ignored when turned off", head(R"(<meta name="description" content="named">)"), false, "description",
         std::nullopt},
        {"capitals found", head(R"(<META PROPERTY="OG:TITLE" content="Caps">)"), true, "title", "Caps"},
        {"capital content attribute gives nothing", head(R"(<meta property="og:title" CONTENT="x">)"), true, "title",
         std::nullopt},
        {"apostrophe-quoted value", head(R"(<meta property='og:title' content='Single'>)"), true, "title", "Single"},
        {"apostrophe inside a double-quoted value stays", head(R"(<meta property="og:title" content="Don't panic">)"),
         true, "title", "Don't panic"},
        {"double quote inside an apostrophe-quoted value stays",
         head(R"(<meta property="og:title" content='Say "hi"'>)"), true, "title", "Say \"hi\""},
        {"entity decoded in a title", head(R"(<meta property="og:title" content="Fish &amp; Chips &#8364;">)"), true,
         "title", "Fish & Chips \xE2\x82\xAC"},
        {"escaped markup shows as text", head(R"(<meta property="og:description" content="&lt;b&gt;Bold&lt;/b&gt;">)"),
         true, "description", "<b>Bold</b>"},
        {"quote references", head(R"(<meta property="og:site_name" content="&quot;Q&quot; &#39;s&#39;">)"), true,
         "site_name", "\"Q\" 's'"},
        {"empty value ignored", head(R"(<meta property="og:title" content="">)"), true, "title", std::nullopt},
        {"tag over two lines not seen", head("<meta property=\"og:title\"\ncontent=\"Split\">"), true, "title",
         std::nullopt},
        {"image:width is not image", head(R"(<meta property="og:image:width" content="300">)"), true, "image",
         std::nullopt},
        {"site name", head(R"(<meta property="og:site_name" content="Site">)"), true, "site_name", "Site"},
        {"og:url replaced by the page", head(R"(<meta property="og:url" content="http://elsewhere.test/">)"), true,
         "url", "http://pages.test:8080/dir/page.html"},
        {"head with attributes: whole page scanned",
         R"(<html><head lang="en"></head><body><meta property="og:title" content="Body"></body></html>)", true,
         "title", "Body"},
        {"only the head is scanned",
         R"(<html><head></head><body><meta property="og:title" content="Body"></body></html>)", true, "title",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(valueOf(parse(c.html, c.useNonOGTags), c.key), c.expected);
    }
}

TEST(MetaTagParserTest, ImageAddressesAreResolvedAgainstThePage) {
    struct Case {
        const char* value;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"https://cdn.test/a.png", "https://cdn.test/a.png"},
        {"/img/a.png", "http://pages.test:8080/img/a.png"},
        {"a.png", "http://pages.test:8080/dir/a.png"},
        {"../up.png", "http://pages.test:8080/up.png"},
        {"//cdn.test/b.png", "http://cdn.test/b.png"},
        // Character references are decoded once, so the address fetched is the one the page meant.
        {"a.png?x=1&amp;y=2", "http://pages.test:8080/dir/a.png?x=1&y=2"},
        {"https://cdn.test/a.png?x=1&amp;amp;y=2&#38;z=&#x33;", "https://cdn.test/a.png?x=1&amp;y=2&z=3"},
        {"https://cdn.test/a&b;c.png?q=&unknown;&#xZZ;&", "https://cdn.test/a&b;c.png?q=&unknown;&#xZZ;&"},
        {"&#106;avascript:alert(1)", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"ftp://files.test/a.png", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto page = parse(head(std::string(R"(<meta property="og:image" content=")") + c.value + "\">"));
        EXPECT_EQ(valueOf(page, "image"), c.expected);
    }
}

TEST(MetaTagParserTest, PagesWithoutValues) {
    // An empty page cannot be parsed; one without meta tags gives only its address.
    EXPECT_FALSE(MetaTagParser::parse("http://a.test/", "http://a.test/", "", OGTag::linkPreviewTags(), true));
    const auto bare = parse("<html><head><title>t</title></head></html>", true, "http://a.test/");
    EXPECT_EQ(bare, (ParsedPage{{"url", "http://a.test/"}}));
    // A page given without an address keeps its image only when it is absolute.
    const auto noAddress = MetaTagParser::parse("", "", head(R"(<meta property="og:image" content="/x.png">)"),
                                                OGTag::linkPreviewTags(), true);
    ASSERT_TRUE(noAddress.has_value());
    EXPECT_TRUE(noAddress->empty());
}

TEST(MetaTagParserTest, ContentAndHeadHelpers) {
    EXPECT_EQ(MetaTagParser::getContent(R"(<meta content="a" content="b">)"), "a");
    EXPECT_EQ(MetaTagParser::getContent(R"(<meta content=unquoted>)"), std::nullopt);
    EXPECT_EQ(MetaTagParser::getContent(R"(<meta content="never closed>)"), std::nullopt);
    EXPECT_EQ(MetaTagParser::getHeadFromHTMLString("<head>in</head>"), "in");
    EXPECT_EQ(MetaTagParser::getHeadFromHTMLString("</head><head>"), std::nullopt);
    EXPECT_EQ(MetaTagParser::getHeadFromHTMLString("<HEAD>in</HEAD>"), std::nullopt);
    const auto tags = MetaTagParser::metaTags("<meta a>\n<META b>x<meta\nc><meta d>");
    EXPECT_EQ(tags, (std::vector<std::string>{"<meta a>", "<META b>", "<meta d>"}));
}

TEST(MetaTagParserTest, UnclosedTagsAreReadInOnePass) {
    // Tags left open before a line break: the ones after them on later lines are still found.
    EXPECT_EQ(MetaTagParser::metaTags("<meta x<meta y\n<meta z>"), (std::vector<std::string>{"<meta z>"}));
    EXPECT_EQ(MetaTagParser::metaTags("<meta<meta a>"), (std::vector<std::string>{"<meta<meta a>"}));
    // Half a megabyte of "<meta" and nothing else: a linear scan is a few milliseconds of this
    // thread's time; a scan that starts over after each one takes seconds.
    std::string hostile;
    while (hostile.size() < 512 * 1024) hostile += "<meta";
    for (const auto& page : {hostile, hostile + "\n" + hostile, head(hostile)}) {
        const auto started = threadCpuTime();
        const auto parsed = MetaTagParser::parse("http://a.test/", "http://a.test/", page, OGTag::linkPreviewTags(), true);
        EXPECT_LT(threadCpuTime() - started, timeBound(std::chrono::seconds(1)));
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, (ParsedPage{{"url", "http://a.test/"}}));
    }
}

TEST(PreviewURLTest, ResolvesAndShortens) {
    EXPECT_EQ(PreviewURL::resolve("http://h.test:81/a/b?q", "c"), "http://h.test:81/a/c");
    EXPECT_EQ(PreviewURL::resolve("https://h.test/a/b", "?z"), "https://h.test/a/b?z");
    EXPECT_TRUE(PreviewURL::isHttp("HTTPS://h.test/"));
    EXPECT_FALSE(PreviewURL::isHttp("mailto:a@b.test"));
    EXPECT_FALSE(PreviewURL::isHttp("h.test/page"));
    EXPECT_EQ(DescriptionText::urlForLog("https://user:secret@h.test:8443/path?token=1"), "https://h.test");
    EXPECT_EQ(DescriptionText::urlForLog("not a url"), "<url>");
}

}  // namespace
}  // namespace orvanta::testing
