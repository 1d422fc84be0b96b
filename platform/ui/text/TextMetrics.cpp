#include "platform/ui/text/TextMetrics.h"

#include <unicode/ubrk.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace platform::ui {

namespace {

constexpr double kEpsilon = 1e-9;

enum class Kind { text, space, newline };

struct Grapheme {
    std::size_t index = 0;   // UTF-16
    std::size_t length = 0;  // UTF-16
    std::size_t byte = 0;
    std::size_t bytes = 0;
    Kind kind = Kind::text;
};

Kind classify(const std::u16string& s, std::size_t begin, std::size_t end) {
    const char16_t c = s[begin];
    if (c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0x0085 || c == 0x000B ||
        c == 0x000C) {
        return Kind::newline;
    }
    if (end - begin == 1 && (c == u' ' || c == u'\t' || c == 0x00A0 || c == 0x3000 ||
                             (c >= 0x2000 && c <= 0x200A))) {
        return Kind::space;
    }
    return Kind::text;
}

Kind classifyAscii(char c) {
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') return Kind::newline;
    if (c == ' ' || c == '\t') return Kind::space;
    return Kind::text;
}

struct BreakIteratorCloser {
    void operator()(UBreakIterator* it) const { ubrk_close(it); }
};

std::vector<Grapheme> segment(const std::string& text) {
    std::vector<Grapheme> out;
    bool ascii = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            // "\r\n" is one grapheme.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                out.push_back({i, 2, i, 2, Kind::newline});
                ++i;
                continue;
            }
            out.push_back({i, 1, i, 1, classifyAscii(text[i])});
        }
        return out;
    }
    const std::u16string u16 = utf16::toUtf16(text);
    // Opening an iterator costs far more than pointing one at new text: one per thread.
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> it;
    UErrorCode status = U_ZERO_ERROR;
    if (!it) {
        it.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        if (U_FAILURE(status)) it.reset();
    }
    status = U_ZERO_ERROR;
    if (it) ubrk_setText(it.get(), reinterpret_cast<const UChar*>(u16.data()), static_cast<int32_t>(u16.size()), &status);
    std::vector<std::size_t> bounds;
    if (it && U_SUCCESS(status)) {
        for (int32_t b = ubrk_first(it.get()); b != UBRK_DONE; b = ubrk_next(it.get())) {
            bounds.push_back(static_cast<std::size_t>(b));
        }
    } else {
        for (std::size_t i = 0; i <= u16.size(); ++i) bounds.push_back(i);
    }
    out.reserve(bounds.size());
    std::size_t byte = 0;
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        const std::size_t begin = bounds[k], end = bounds[k + 1];
        const std::size_t nextByte = utf16::byteOffset(text, end);
        out.push_back({begin, end - begin, byte, nextByte - byte, classify(u16, begin, end)});
        byte = nextByte;
    }
    return out;
}

// Per-grapheme measures taken from the attributes.
struct Measured {
    Grapheme g;
    double advance = 0.0;
    double lineHeight = 0.0;
    const ParagraphStyle* paragraph = nullptr;
};

struct Token {
    std::size_t first = 0;  // index into graphemes
    std::size_t textEnd = 0;  // one past the last non-space grapheme
    std::size_t end = 0;      // one past the trailing spaces
    double visible = 0.0;
    double spaces = 0.0;
};

class Builder {
public:
    Builder(const std::vector<Measured>& m, const TextMetrics::Options& o, const Font& font,
            std::size_t totalLength)
        : m_(m), o_(o), font_(font), total_(totalLength) {
        wrapWidth_ = (o_.maxWidth > 0 && std::isfinite(o_.maxWidth)) ? o_.maxWidth : TextMetrics::unlimited;
    }

    TextLayout run() {
        std::size_t i = 0;
        const std::size_t n = m_.size();
        if (n == 0) {
            return finish();
        }
        while (i < n) {
            std::size_t end = i;
            while (end < n && m_[end].g.kind != Kind::newline) ++end;
            paragraph(i, end, end < n ? &m_[end] : nullptr);
            if (end < n) {
                i = end + 1;
                if (i == n) {
                    // A final line break opens one more, empty line.
                    emptyLine(m_[end].g.index + m_[end].g.length, m_[end].lineHeight, m_[end].paragraph);
                }
            } else {
                i = end;
            }
        }
        return finish();
    }

private:
    void paragraph(std::size_t begin, std::size_t end, const Measured* lineBreak) {
        const ParagraphStyle* style = begin < m_.size() ? m_[begin].paragraph
                                                        : (lineBreak ? lineBreak->paragraph : nullptr);
        if (begin == end) {
            const std::size_t at = lineBreak ? lineBreak->g.index : total_;
            const double h = lineBreak ? lineBreak->lineHeight : font_.lineHeight();
            pushLine(at, at, 0, 0, 0.0, h, style, lineBreak);
            paragraphEnd(style);
            return;
        }
        std::vector<Token> tokens = tokenize(begin, end);
        std::size_t lineFirst = begin;
        double width = 0.0;
        double pending = 0.0;
        bool empty = true;
        auto flush = [&](std::size_t nextFirst, const Measured* lb) {
            double h = 0.0;
            for (std::size_t k = lineFirst; k < nextFirst; ++k) h = std::max(h, m_[k].lineHeight);
            if (h == 0.0) h = font_.lineHeight();
            const std::size_t from = m_[lineFirst].g.index;
            const std::size_t to = nextFirst < m_.size() ? m_[nextFirst].g.index : total_;
            // A line holds every grapheme from its first to the next line's first.
            pushLine(from, to, lineFirst, nextFirst, width, h, style, lb);
            lineFirst = nextFirst;
            width = 0.0;
            pending = 0.0;
            empty = true;
        };
        for (const Token& t : tokens) {
            if (!empty && width + pending + t.visible > wrapWidth_ + kEpsilon) {
                flush(t.first, nullptr);
            }
            if (empty && t.visible > wrapWidth_ + kEpsilon) {
                // Break the word between graphemes.
                double w = 0.0;
                for (std::size_t k = t.first; k < t.textEnd; ++k) {
                    if (w > 0.0 && w + m_[k].advance > wrapWidth_ + kEpsilon) {
                        width = w;
                        flush(k, nullptr);
                        w = 0.0;
                    }
                    w += m_[k].advance;
                    empty = false;
                }
                width = w;
            } else {
                width += (empty ? 0.0 : pending) + t.visible;
                empty = false;
            }
            pending = t.spaces;
        }
        // Trailing spaces belong to the line but take no room.
        flush(end, lineBreak);
        paragraphEnd(style);
    }

    std::vector<Token> tokenize(std::size_t begin, std::size_t end) const {
        std::vector<Token> tokens;
        const bool perGrapheme = o_.lineBreakMode == LineBreakMode::byCharWrapping;
        std::size_t k = begin;
        // Leading spaces of a paragraph form a token with no visible part.
        while (k < end) {
            Token t;
            t.first = k;
            if (m_[k].g.kind == Kind::text) {
                do {
                    t.visible += m_[k].advance;
                    ++k;
                } while (!perGrapheme && k < end && m_[k].g.kind == Kind::text);
            }
            t.textEnd = k;
            while (k < end && m_[k].g.kind == Kind::space) {
                t.spaces += m_[k].advance;
                ++k;
            }
            t.end = k;
            if (t.textEnd == t.first) {
                // Spaces only: they count as visible when something follows them.
                t.visible = 0.0;
                if (k < end) {
                    t.visible = t.spaces;
                    t.spaces = 0.0;
                }
            }
            tokens.push_back(t);
        }
        return tokens;
    }

    void emptyLine(std::size_t at, double h, const ParagraphStyle* style) {
        pushLine(at, at, 0, 0, 0.0, h, style, nullptr);
    }

    void pushLine(std::size_t from, std::size_t to, std::size_t firstMember, std::size_t endMember, double width,
                  double height, const ParagraphStyle* style, const Measured* lineBreak) {
        TextLine line;
        line.range = {from, (lineBreak ? lineBreak->g.index + lineBreak->g.length : to) - from};
        line.width = width;
        if (style) {
            if (style->lineHeightMultiple > 0) height *= style->lineHeightMultiple;
            if (style->minimumLineHeight > 0) height = std::max(height, style->minimumLineHeight);
            if (style->maximumLineHeight > 0) height = std::min(height, style->maximumLineHeight);
        }
        line.height = height;
        if (o_.glyphs) {
            line.glyphs.reserve(endMember - firstMember);
            double x = 0.0;
            for (std::size_t k = firstMember; k < endMember; ++k) {
                line.glyphs.push_back({m_[k].g.index, m_[k].g.length, x, m_[k].advance});
                x += m_[k].advance;
            }
        }
        spacingBefore_.push_back(lines_.empty() ? 0.0 : pendingSpacing_);
        pendingSpacing_ = style ? style->lineSpacing : 0.0;
        lines_.push_back(std::move(line));
    }

    void paragraphEnd(const ParagraphStyle* style) {
        if (style) pendingSpacing_ += style->paragraphSpacing;
    }

    TextLayout finish() {
        TextLayout out;
        const bool limitLines = o_.maxLines > 0 && lines_.size() > static_cast<std::size_t>(o_.maxLines);
        std::size_t keep = limitLines ? static_cast<std::size_t>(o_.maxLines) : lines_.size();
        // Whole lines that do not fit the height are dropped (at least one line stays).
        double y = 0.0;
        std::size_t fit = 0;
        for (std::size_t k = 0; k < keep; ++k) {
            const double top = y + spacingBefore_[k];
            if (k > 0 && top + lines_[k].height > o_.maxHeight + kEpsilon) break;
            y = top + lines_[k].height;
            ++fit;
        }
        const bool truncated = fit < lines_.size();
        keep = fit;
        y = 0.0;
        double widest = 0.0;
        for (std::size_t k = 0; k < keep; ++k) {
            TextLine line = std::move(lines_[k]);
            y += spacingBefore_[k];
            line.y = y;
            y += line.height;
            out.lines.push_back(std::move(line));
        }
        if (truncated && !out.lines.empty()) {
            TextLine& last = out.lines.back();
            const bool fills = o_.lineBreakMode != LineBreakMode::byWordWrapping &&
                               o_.lineBreakMode != LineBreakMode::byCharWrapping;
            if (fills && std::isfinite(wrapWidth_)) last.width = wrapWidth_;
            last.range.length = total_ - last.range.location;
        }
        for (TextLine& line : out.lines) {
            widest = std::max(widest, line.width);
        }
        const double box = std::isfinite(wrapWidth_) ? wrapWidth_ : widest;
        for (TextLine& line : out.lines) {
            switch (o_.alignment) {
            case TextAlignment::center: line.x = (box - line.width) / 2.0; break;
            case TextAlignment::right: line.x = box - line.width; break;
            default: line.x = 0.0; break;
            }
        }
        out.size = {widest, y};
        out.truncated = truncated;
        return out;
    }

    const std::vector<Measured>& m_;
    const TextMetrics::Options& o_;
    const Font& font_;
    std::size_t total_;
    double wrapWidth_;
    std::vector<TextLine> lines_;
    std::vector<double> spacingBefore_;
    double pendingSpacing_ = 0.0;
};

TextLayout layoutMeasured(const std::vector<Measured>& m, const Font& font, const TextMetrics::Options& o,
                          std::size_t totalLength) {
    if (totalLength == 0) {
        return {};
    }
    return Builder(m, o, font, totalLength).run();
}

}  // namespace

std::optional<std::size_t> TextLayout::characterIndexAt(const Point& p) const {
    for (const TextLine& line : lines) {
        if (p.y < line.y || p.y >= line.y + line.height) continue;
        for (const TextLine::Glyph& g : line.glyphs) {
            const double left = line.x + g.x;
            if (p.x >= left && p.x < left + g.advance) return g.index;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

TextLayout TextMetrics::layout(const AttributedString& text, const Font& defaultFont, const Options& options) {
    const std::vector<Grapheme> graphemes = segment(text.string());
    std::vector<Measured> m;
    m.reserve(graphemes.size());
    const auto& runs = text.runs();
    std::size_t r = 0;
    for (const Grapheme& g : graphemes) {
        while (r + 1 < runs.size() && runs[r].range.end() <= g.index) ++r;
        const TextAttributes* a = r < runs.size() ? &runs[r].attributes : nullptr;
        const Font& font = (a && a->font) ? *a->font : defaultFont;
        Measured item;
        item.g = g;
        item.lineHeight = font.lineHeight();
        item.advance = g.kind == Kind::newline ? 0.0 : font.graphemeAdvance() + ((a && a->kern) ? *a->kern : 0.0);
        item.paragraph = (a && a->paragraphStyle) ? &*a->paragraphStyle : nullptr;
        m.push_back(item);
    }
    return layoutMeasured(m, defaultFont, options, text.length());
}

TextLayout TextMetrics::layout(const std::string& text, const Font& font, const Options& options) {
    const std::vector<Grapheme> graphemes = segment(text);
    std::vector<Measured> m;
    m.reserve(graphemes.size());
    const double advance = font.graphemeAdvance();
    const double lineHeight = font.lineHeight();
    std::size_t total = 0;
    for (const Grapheme& g : graphemes) {
        m.push_back({g, g.kind == Kind::newline ? 0.0 : advance, lineHeight, nullptr});
        total = g.index + g.length;
    }
    return layoutMeasured(m, font, options, total);
}

Size TextMetrics::measure(const std::string& text, const Font& font, double maxWidth, int maxLines,
                          LineBreakMode mode) {
    Options o;
    o.maxWidth = maxWidth;
    o.maxLines = maxLines;
    o.lineBreakMode = mode;
    o.glyphs = false;
    return layout(text, font, o).size;
}

Size TextMetrics::measure(const AttributedString& text, const Font& defaultFont, double maxWidth, int maxLines,
                          LineBreakMode mode) {
    Options o;
    o.maxWidth = maxWidth;
    o.maxLines = maxLines;
    o.lineBreakMode = mode;
    o.glyphs = false;
    return layout(text, defaultFont, o).size;
}

Size TextMetrics::boundingSize(const std::string& text, const Font& font, const Size& constraint) {
    Options o;
    o.maxWidth = constraint.width > 0 ? constraint.width : unlimited;
    o.maxHeight = constraint.height > 0 ? constraint.height : unlimited;
    o.glyphs = false;
    return layout(text, font, o).size;
}

std::size_t TextMetrics::graphemeCount(const std::string& text) { return segment(text).size(); }

std::string TextMetrics::prefixGraphemes(const std::string& text, std::size_t count) {
    const std::vector<Grapheme> graphemes = segment(text);
    if (count >= graphemes.size()) return text;
    return text.substr(0, graphemes[count].byte);
}

}  // namespace platform::ui
