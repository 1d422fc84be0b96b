#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/text/AttributedString.h"
#include "platform/ui/text/Font.h"
#include "platform/ui/text/TextAttributes.h"

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

// One laid-out line of text.
struct TextLine {
    struct Glyph {
        std::size_t index = 0;   // UTF-16 index of the grapheme
        std::size_t length = 0;  // its UTF-16 length
        double x = 0.0;          // its left edge, from the line's origin
        double advance = 0.0;

        friend bool operator==(const Glyph&, const Glyph&) = default;
    };

    TextRange range;     // the line's characters, with trailing white space and line break
    double x = 0.0;      // left edge, after alignment
    double y = 0.0;      // top edge
    double width = 0.0;  // visible width: trailing white space does not count
    double height = 0.0;
    // The bytes of the text that hold the line's graphemes that take room (from its first
    // grapheme, without the line break or what truncation adds): glyphs are measured from
    // them only when asked for.
    std::size_t byteBegin = 0;
    std::size_t byteEnd = 0;
};

struct TextLayout {
    std::vector<TextLine> lines;
    Size size;               // width of the widest line, height of all lines
    bool truncated = false;  // lines (or text on the last line) were cut by the limits

    // A line's graphemes that take room (no line breaks), measured when asked; none when the
    // layout was made without glyphs.
    std::vector<TextLine::Glyph> glyphs(std::size_t line) const;
    // The UTF-16 index of the grapheme under a point (layout coordinates); none between
    // lines' ends and the edges or outside the text.
    std::optional<std::size_t> characterIndexAt(const Point& p) const;
    // Number of lines laid out.
    std::size_t lineCount() const { return lines.size(); }

    // The text laid out (shared, not copied) and its default font, kept for glyphs.
    struct Source {
        AttributedString text;
        Font font;
    };
    std::shared_ptr<const Source> source;
};

// The toolkit's one text model, deterministic so that heights are stable in tests:
// - every grapheme cluster advances by half its font's point size (plus any kern);
// - a line is 1.2 times the largest point size on it tall (times the paragraph's line
//   height multiple, plus its line spacing between lines);
// - paragraphs end at line breaks; inside one, words (runs of non-space graphemes with
//   the spaces after them) wrap greedily at the width; spaces at a line's end take no room;
//   a word wider than a line is broken between graphemes;
// - with a line limit the lines beyond it are dropped and the last kept line is marked
//   truncated; in the truncating and clipping modes that line fills the width.
// Sizes are not rounded; views round up where the platform does.
class TextMetrics {
public:
    static constexpr double unlimited = std::numeric_limits<double>::infinity();

    struct Options {
        double maxWidth = unlimited;
        int maxLines = 0;  // 0: no limit
        double maxHeight = unlimited;  // whole lines beyond it are dropped
        LineBreakMode lineBreakMode = LineBreakMode::byWordWrapping;
        TextAlignment alignment = TextAlignment::natural;
        // Lines, and the text kept for their glyphs (measured per line when asked) and for hit
        // testing. A caller that only needs the size leaves them out: the layout then holds
        // its size and whether it was truncated, and no memory per line.
        bool glyphs = true;
    };

    static TextLayout layout(const AttributedString& text, const Font& defaultFont, const Options& options);
    static TextLayout layout(const std::string& text, const Font& font, const Options& options);

    static Size measure(const std::string& text, const Font& font, double maxWidth = unlimited,
                        int maxLines = 0, LineBreakMode mode = LineBreakMode::byWordWrapping);
    static Size measure(const AttributedString& text, const Font& defaultFont, double maxWidth = unlimited,
                        int maxLines = 0, LineBreakMode mode = LineBreakMode::byWordWrapping);
    // The size a text needs within a box: the width limits wrapping, lines that do not fit
    // the height are dropped (the bounding-rectangle question of the platform).
    static Size boundingSize(const std::string& text, const Font& font, const Size& constraint);

    // Number of user-perceived characters.
    static std::size_t graphemeCount(const std::string& text);
    // The first `count` graphemes of text.
    static std::string prefixGraphemes(const std::string& text, std::size_t count);
    // The graphemes of text, each as its own UTF-8 text, as the layout splits it.
    static std::vector<std::string> graphemes(const std::string& text);
};

}  // namespace platform::ui
