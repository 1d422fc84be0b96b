#include "platform/ui/text/TextMetrics.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace platform::ui {

namespace {

constexpr double kEpsilon = 1e-9;

enum class Kind : unsigned char { text, space, newline };

struct Grapheme {
    std::size_t index = 0;   // UTF-16
    std::size_t length = 0;  // UTF-16
    std::size_t byte = 0;
    std::size_t bytes = 0;
    Kind kind = Kind::text;
};

// The advances a grapheme takes: one, or in a grid of cells (Font::setCellMetrics) the cells it
// takes there, at least one.
double widthInCells(const std::string& text, const Grapheme& g) {
    if (!Font::usesCells()) return 1.0;
    return Font::cellWidth(std::string_view(text).substr(g.byte, g.bytes)) == 2 ? 2.0 : 1.0;
}

// A grapheme is classified by its first code unit (or code point: the same below U+10000).
Kind classify(char32_t c, std::size_t length) {
    if (c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0x0085 || c == 0x000B ||
        c == 0x000C) {
        return Kind::newline;
    }
    if (length == 1 && (c == u' ' || c == u'\t' || c == 0x00A0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200A))) {
        return Kind::space;
    }
    return Kind::text;
}

Kind classifyAscii(unsigned char c) {
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') return Kind::newline;
    if (c == ' ' || c == '\t') return Kind::space;
    return Kind::text;
}

// The grapheme break class of a code point (ICU's), from a table for the basic plane.
int breakClass(char32_t cp) {
    if (cp < 0x80) return cp == u'\r' ? U_GCB_CR : cp == u'\n' ? U_GCB_LF : (cp < 0x20 || cp == 0x7F) ? U_GCB_CONTROL : U_GCB_OTHER;
    static const std::vector<unsigned char> basic = [] {
        std::vector<unsigned char> table(0x10000);
        for (UChar32 c = 0; c < 0x10000; ++c)
            table[static_cast<std::size_t>(c)] = static_cast<unsigned char>(u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK));
        return table;
    }();
    if (cp < 0x10000) return basic[cp];
    // Emoji and their modifiers live here: a text full of them asks for nothing else.
    static const std::vector<unsigned char> symbols = [] {
        std::vector<unsigned char> table(0x1000);
        for (UChar32 c = 0; c < 0x1000; ++c)
            table[static_cast<std::size_t>(c)] =
                static_cast<unsigned char>(u_getIntPropertyValue(0x1F000 + c, UCHAR_GRAPHEME_CLUSTER_BREAK));
        return table;
    }();
    if (cp >= 0x1F000 && cp < 0x20000) return symbols[cp - 0x1F000];
    return u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_GRAPHEME_CLUSTER_BREAK);
}

// Whether there is certainly a grapheme boundary between two code points, whatever comes
// before them: the pair rules of extended grapheme clusters, with every rule that looks further
// back (emoji sequences, conjuncts, flags) left to ICU.
bool breaksBetween(char32_t a, char32_t b) {
    const int x = breakClass(a), y = breakClass(b);
    if (y == U_GCB_EXTEND || y == U_GCB_ZWJ || y == U_GCB_SPACING_MARK) return false;
    if (x == U_GCB_PREPEND || x == U_GCB_EXTEND || x == U_GCB_ZWJ) return false;
    if (x == U_GCB_CR && y == U_GCB_LF) return false;
    if (x == U_GCB_REGIONAL_INDICATOR && y == U_GCB_REGIONAL_INDICATOR) return false;
    // Hangul syllables.
    if (x == U_GCB_L && (y == U_GCB_L || y == U_GCB_V || y == U_GCB_LV || y == U_GCB_LVT)) return false;
    if ((x == U_GCB_LV || x == U_GCB_V) && (y == U_GCB_V || y == U_GCB_T)) return false;
    if ((x == U_GCB_LVT || x == U_GCB_T) && y == U_GCB_T) return false;
    return true;
}

struct BreakIteratorCloser {
    void operator()(UBreakIterator* it) const { ubrk_close(it); }
};

// sum plus n times a, as adding a n times one by one gives it: at once when every partial sum
// is exact, as with the model's advances (half a point size, plus any kern: short binary
// fractions).
double addRepeated(double sum, double a, std::size_t n) {
    if (n == 0) return sum;
    const double units = a * 0x1p16, sumUnits = sum * 0x1p16;
    if (n < (std::size_t{1} << 20) && units == std::floor(units) && std::fabs(units) < 0x1p31 &&
        sumUnits == std::floor(sumUnits) && std::fabs(sumUnits) < 0x1p52) {
        return sum + static_cast<double>(n) * a;
    }
    for (; n > 0; --n) sum += a;
    return sum;
}

// Graphemes of text[byte, endByte) one at a time, in one pass and without a list. Where the
// boundary after a code point is certain (ASCII, most letters, whole Hangul syllables) it is
// split here; only stretches where code points may join go to ICU, cut at certain boundaries,
// so that the answer is ICU's for the whole text. A cursor may start at any grapheme boundary.
class Graphemes {
public:
    Graphemes(const std::string& text, std::size_t byte, std::size_t index, std::size_t endByte)
        : s_(text), byte_(byte), index_(index), end_(std::min(endByte, text.size())) {}

    bool next(Grapheme& g) {
        if (pending_ < window_.size()) {
            g = window_[pending_++];
            return true;
        }
        if (byte_ >= end_) return false;
        const auto b = static_cast<unsigned char>(s_[byte_]);
        if (b < 0x80) {
            if (b == '\r' && byte_ + 1 < end_ && s_[byte_ + 1] == '\n') {
                g = {index_, 2, byte_, 2, Kind::newline};
                byte_ += 2;
                index_ += 2;
                return true;
            }
            if (byte_ + 1 >= end_ || static_cast<unsigned char>(s_[byte_ + 1]) < 0x80) {
                g = {index_, 1, byte_, 1, classifyAscii(b)};
                ++byte_;
                ++index_;
                return true;
            }
        }
        char32_t cp = 0;
        // The code point after the last one is already known: each is decoded once.
        const std::size_t bytes = aheadAt_ == byte_ ? (cp = aheadCp_, aheadBytes_) : utf16::decode(s_, byte_, cp);
        {
            const std::size_t next = byte_ + bytes;
            if (next < end_) {
                aheadBytes_ = utf16::decode(s_, next, aheadCp_);
                aheadAt_ = next;
            }
            if (next >= end_ || breaksBetween(cp, aheadCp_)) {
                const std::size_t units = cp >= 0x10000 ? 2 : 1;
                g = {index_, units, byte_, bytes, classify(cp, units)};
                byte_ = next;
                index_ += units;
                return true;
            }
            if (takeMarks(cp, next, g)) return true;
        }
        segmentWindow();
        return next(g);
    }

    // The most common join, a letter or symbol with combining marks or an emoji modifier after
    // it, without ICU: the marks belong to it, and the boundary after them is certain unless a
    // joiner or a spacing mark follows, which ICU settles.
    bool takeMarks(char32_t base, std::size_t at, Grapheme& g) {
        if (breakClass(base) != U_GCB_OTHER || breakClass(aheadCp_) != U_GCB_EXTEND) return false;
        std::size_t units = base >= 0x10000 ? 2 : 1;
        for (;;) {
            units += aheadCp_ >= 0x10000 ? 2 : 1;
            at += aheadBytes_;
            if (at >= end_) break;
            aheadBytes_ = utf16::decode(s_, at, aheadCp_);
            aheadAt_ = at;
            const int after = breakClass(aheadCp_);
            if (after == U_GCB_ZWJ || after == U_GCB_SPACING_MARK) return false;
            if (after != U_GCB_EXTEND) break;
        }
        g = {index_, units, byte_, at - byte_, classify(base, units)};
        byte_ = at;
        index_ += units;
        return true;
    }

    // Skips the ASCII graphemes that are neither spaces nor line breaks from here, up to a
    // UTF-16 index; returns how many.
    std::size_t skipAsciiText(std::size_t limit) {
        if (pending_ < window_.size() || limit <= index_) return 0;
        const std::size_t stop = std::min(end_, byte_ + std::min(limit - index_, end_ - byte_));
        std::size_t at = byte_;
        while (at < stop) {
            const auto b = static_cast<unsigned char>(s_[at]);
            if (b >= 0x80 || classifyAscii(b) != Kind::text) break;
            // Before a non-ASCII code point, which may join it, the cursor decides.
            if (at + 1 < end_ && static_cast<unsigned char>(s_[at + 1]) >= 0x80) break;
            ++at;
        }
        const std::size_t skipped = at - byte_;
        byte_ = at;
        index_ += skipped;
        return skipped;
    }

private:
    // Hands ICU the text from here to the first certain boundary after a joining code point.
    void segmentWindow() {
        std::u16string& u16 = u16_;
        u16.clear();
        const auto append = [&](char32_t cp) {
            if (cp >= 0x10000) {
                u16.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
                u16.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            } else {
                u16.push_back(static_cast<char16_t>(cp));
            }
        };
        std::size_t at = byte_;
        char32_t previous = 0;
        at += utf16::decode(s_, at, previous);
        append(previous);
        while (at < end_) {
            char32_t cp = 0;
            const std::size_t bytes = utf16::decode(s_, at, cp);
            if (breaksBetween(previous, cp)) break;
            append(cp);
            previous = cp;
            at += bytes;
        }
        // Opening an iterator costs far more than pointing one at new text: one per thread.
        thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> it;
        UErrorCode status = U_ZERO_ERROR;
        if (!it) {
            it.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
            if (U_FAILURE(status)) it.reset();
        }
        status = U_ZERO_ERROR;
        if (it) ubrk_setText(it.get(), reinterpret_cast<const UChar*>(u16.data()), static_cast<int32_t>(u16.size()), &status);
        const bool icu = it && U_SUCCESS(status);
        window_.clear();
        pending_ = 0;
        // Walk the UTF-16 boundaries and the bytes side by side.
        std::size_t unit = 0;
        std::size_t byte = byte_;
        int32_t bound = icu ? ubrk_first(it.get()) : 0;
        while (unit < u16.size()) {
            std::size_t stop = u16.size();
            if (icu) {
                bound = ubrk_next(it.get());
                if (bound != UBRK_DONE) stop = static_cast<std::size_t>(bound);
            } else {
                stop = unit + ((u16[unit] >= 0xD800 && u16[unit] <= 0xDBFF && unit + 1 < u16.size()) ? 2 : 1);
            }
            const std::size_t firstUnit = unit, firstByte = byte;
            while (unit < stop && byte < at) {
                char32_t cp = 0;
                byte += utf16::decode(s_, byte, cp);
                unit += cp >= 0x10000 ? 2 : 1;
            }
            const std::size_t length = unit - firstUnit;
            window_.push_back({index_ + firstUnit, length, firstByte, byte - firstByte, classify(u16[firstUnit], length)});
        }
        byte_ = at;
        index_ += u16.size();
    }

    const std::string& s_;
    std::size_t byte_;
    std::size_t index_;
    std::size_t end_;
    std::vector<Grapheme> window_;
    std::size_t pending_ = 0;
    std::u16string u16_;  // the window's text, for ICU
    // The code point decoded ahead of the cursor, and where it starts.
    std::size_t aheadAt_ = static_cast<std::size_t>(-1);
    char32_t aheadCp_ = 0;
    std::size_t aheadBytes_ = 0;
};

// What the attributes give a grapheme: its advance, its line height, its paragraph.
class Styles {
public:
    Styles(const std::vector<AttributedString::Run>* runs, const Font& font) : runs_(runs), font_(font) {
        load(0);
    }

    // Moves to the run of a UTF-16 index at or after the last one asked.
    void moveTo(std::size_t index) {
        while (index >= runEnd_) load(run_ + 1);
    }
    // Moves to the run of any UTF-16 index.
    void seek(std::size_t index) {
        if (!runs_ || runs_->empty()) return;
        const auto it = std::partition_point(runs_->begin(), runs_->end(),
                                             [&](const AttributedString::Run& r) { return r.range.end() <= index; });
        load(std::min<std::size_t>(static_cast<std::size_t>(it - runs_->begin()), runs_->size() - 1));
    }

    double advance(Kind kind) const { return kind == Kind::newline ? 0.0 : advance_; }
    // Where the current run's attributes end (UTF-16).
    std::size_t runEnd() const { return runEnd_; }
    double lineHeight = 0.0;
    const ParagraphStyle* paragraph = nullptr;

private:
    void load(std::size_t run) {
        run_ = run;
        const TextAttributes* a = (runs_ && run < runs_->size()) ? &(*runs_)[run].attributes : nullptr;
        const Font& font = (a && a->font) ? *a->font : font_;
        advance_ = font.graphemeAdvance() + ((a && a->kern) ? *a->kern : 0.0);
        lineHeight = font.lineHeight();
        paragraph = (a && a->paragraphStyle) ? &*a->paragraphStyle : nullptr;
        // The last run serves everything after it.
        runEnd_ = (runs_ && run + 1 < runs_->size()) ? (*runs_)[run].range.end()
                                                      : std::numeric_limits<std::size_t>::max();
    }

    const std::vector<AttributedString::Run>* runs_;
    const Font& font_;
    std::size_t run_ = 0;
    std::size_t runEnd_ = 0;
    double advance_ = 0.0;
};

// A position in the text between graphemes.
struct Mark {
    std::size_t index = 0;
    std::size_t byte = 0;
};

// Greedy line breaking in one pass over the graphemes, keeping only the current word and line.
class Builder {
public:
    Builder(const std::string& text, const std::vector<AttributedString::Run>* runs, const Font& font,
            const TextMetrics::Options& o, std::size_t totalLength)
        : s_(text), runs_(runs), font_(font), o_(o), total_(totalLength),
          graphemes_(text, 0, 0, text.size()), styles_(runs, font) {
        wrapWidth_ = (o_.maxWidth > 0 && std::isfinite(o_.maxWidth)) ? o_.maxWidth : TextMetrics::unlimited;
        // Room for the lines a text of this length fills at this width, so that a long one
        // is not copied again and again as its lines are added.
        const double advance = font.graphemeAdvance();
        if (o_.glyphs && std::isfinite(wrapWidth_) && advance > 0) {
            const double perLine = std::max(1.0, std::floor(wrapWidth_ / advance));
            // Words wrap before a line is full: a quarter more.
            std::size_t estimate = static_cast<std::size_t>(static_cast<double>(totalLength) / perLine * 1.25) + 1;
            if (o_.maxLines > 0) estimate = std::min(estimate, static_cast<std::size_t>(o_.maxLines) + 1);
            lines_.reserve(std::min(estimate, totalLength + 1));
            spacingBefore_.reserve(lines_.capacity());
        }
    }

    TextLayout run() {
        bool more = step();
        while (more && !done_) {
            const Grapheme first = g_;
            const double firstHeight = styles_.lineHeight;
            const ParagraphStyle* style = styles_.paragraph;
            if (first.kind == Kind::newline) {
                pushLine({first.index, first.byte}, {first.index, first.byte}, first.index + first.length, 0.0,
                         firstHeight, style);
                paragraphEnd(style);
                more = step();
            } else {
                more = paragraph(style);
                if (!more) break;  // the text ended inside the paragraph
                // g_ is the paragraph's line break.
                more = step();
            }
            if (!more && !done_) {
                // A final line break opens one more, empty line.
                const std::size_t at = first.kind == Kind::newline ? first.index + first.length
                                                                   : lastBreak_.index + lastBreak_.length;
                const double h = first.kind == Kind::newline ? firstHeight : lastBreakHeight_;
                const ParagraphStyle* s = first.kind == Kind::newline ? style : lastBreakStyle_;
                pushLine({at, s_.size()}, {at, s_.size()}, at, 0.0, h, s);
            }
        }
        return finish();
    }

private:
    // Reads the next grapheme into g_ with its style.
    bool step() {
        if (!graphemes_.next(g_)) {
            atEnd_ = true;
            return false;
        }
        styles_.moveTo(g_.index);
        return true;
    }

    Mark here() const { return atEnd_ ? Mark{total_, s_.size()} : Mark{g_.index, g_.byte}; }

    // How many advances a grapheme takes: in a grid of cells a wide one takes two.
    double cells(const Grapheme& g) const { return widthInCells(s_, g); }

    // Lays out the paragraph that starts at g_ (not a line break). Returns whether it ended at
    // a line break (left in g_).
    bool paragraph(const ParagraphStyle* style) {
        const bool perGrapheme = o_.lineBreakMode == LineBreakMode::byCharWrapping;
        Mark lineFirst = here();
        double lineHeight = 0.0;  // the tallest grapheme of the line so far
        double width = 0.0;
        double pending = 0.0;
        bool empty = true;
        auto flush = [&](Mark next, std::size_t rangeEnd) {
            const double h = lineHeight == 0.0 ? font_.lineHeight() : lineHeight;
            pushLine(lineFirst, next, rangeEnd, width, h, style);
            lineFirst = next;
            lineHeight = 0.0;
            width = 0.0;
            pending = 0.0;
            empty = true;
        };
        bool more = true;
        while (more && g_.kind != Kind::newline && !done_) {
            // One word: graphemes that take room, then the spaces after it.
            const Mark first = here();
            double visible = 0.0, spaces = 0.0, textHeight = 0.0, spaceHeight = 0.0;
            if (g_.kind == Kind::text) {
                do {
                    const double advance = styles_.advance(g_.kind);
                    visible += advance * cells(g_);
                    textHeight = std::max(textHeight, styles_.lineHeight);
                    // Plain letters after it, in the same attributes, at once.
                    if (!perGrapheme) visible = addRepeated(visible, advance, graphemes_.skipAsciiText(styles_.runEnd()));
                    more = step();
                } while (!perGrapheme && more && g_.kind == Kind::text);
            }
            const Mark textEnd = here();
            while (more && g_.kind == Kind::space) {
                spaces += styles_.advance(g_.kind) * cells(g_);
                spaceHeight = std::max(spaceHeight, styles_.lineHeight);
                more = step();
            }
            if (textEnd.index == first.index) {
                // Spaces only (a paragraph's leading spaces): they count as visible when
                // something follows them.
                visible = 0.0;
                if (more && g_.kind != Kind::newline) {
                    visible = spaces;
                    spaces = 0.0;
                }
            }
            if (!empty && width + pending + visible > wrapWidth_ + kEpsilon) {
                flush(first, first.index);
                if (done_) return more;
            }
            if (empty && visible > wrapWidth_ + kEpsilon) {
                // Break the word between graphemes: read it once more.
                Graphemes again(s_, first.byte, first.index, textEnd.byte);
                Styles style2(runs_, font_);
                style2.seek(first.index);
                Grapheme k;
                double w = 0.0;
                while (again.next(k)) {
                    style2.moveTo(k.index);
                    const double advance = style2.advance(k.kind) * cells(k);
                    if (w > 0.0 && w + advance > wrapWidth_ + kEpsilon) {
                        width = w;
                        flush({k.index, k.byte}, k.index);
                        if (done_) return more;
                        w = 0.0;
                    }
                    w += advance;
                    lineHeight = std::max(lineHeight, style2.lineHeight);
                    empty = false;
                }
                width = w;
            } else {
                width += (empty ? 0.0 : pending) + visible;
                lineHeight = std::max(lineHeight, textHeight);
                empty = false;
            }
            lineHeight = std::max(lineHeight, spaceHeight);
            pending = spaces;
        }
        if (done_) return more;
        // Trailing spaces belong to the line but take no room.
        const Mark end = here();
        if (more) {
            lastBreak_ = g_;
            lastBreakHeight_ = styles_.lineHeight;
            lastBreakStyle_ = styles_.paragraph;
            flush(end, g_.index + g_.length);
        } else {
            flush(end, end.index);
        }
        paragraphEnd(style);
        return more;
    }

    void pushLine(Mark from, Mark glyphsEnd, std::size_t rangeEnd, double width, double height,
                  const ParagraphStyle* style) {
        TextLine line;
        line.range = {from.index, rangeEnd - from.index};
        line.width = width;
        line.byteBegin = from.byte;
        line.byteEnd = glyphsEnd.byte;
        if (style) {
            if (style->lineHeightMultiple > 0) height *= style->lineHeightMultiple;
            if (style->minimumLineHeight > 0) height = std::max(height, style->minimumLineHeight);
            if (style->maximumLineHeight > 0) height = std::min(height, style->maximumLineHeight);
        }
        line.height = height;
        const double spacing = pushed_ == 0 ? 0.0 : pendingSpacing_;
        pendingSpacing_ = style ? style->lineSpacing : 0.0;
        // Lines beyond the line limit, and whole lines below the height, are dropped (the first
        // line always stays); once one is, what follows cannot show: stop there.
        const double top = bottom_ + spacing;
        const bool kept = (pushed_ == 0 || top + line.height <= o_.maxHeight + kEpsilon) &&
                          (o_.maxLines <= 0 || pushed_ < static_cast<std::size_t>(o_.maxLines));
        ++pushed_;
        if (kept) {
            bottom_ = top + line.height;
            if (pushed_ > 1) widestBeforeLast_ = std::max(widestBeforeLast_, lastWidth_);
            lastWidth_ = width;
        } else {
            done_ = true;
        }
        if (o_.glyphs) {
            spacingBefore_.push_back(spacing);
            lines_.push_back(line);
        }
    }

    // A truncated last line is as wide as the box in these modes.
    bool fillsLastLine() const {
        return o_.lineBreakMode != LineBreakMode::byWordWrapping && o_.lineBreakMode != LineBreakMode::byCharWrapping;
    }

    void paragraphEnd(const ParagraphStyle* style) {
        if (style) pendingSpacing_ += style->paragraphSpacing;
    }

    TextLayout finish() {
        if (!o_.glyphs) {
            // The size alone, from the kept lines' measures taken as they came.
            TextLayout out;
            out.truncated = done_;
            double last = lastWidth_;
            if (done_ && fillsLastLine() && std::isfinite(wrapWidth_)) last = wrapWidth_;
            out.size = {std::max(widestBeforeLast_, last), bottom_};
            return out;
        }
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
        lines_.resize(keep);
        for (std::size_t k = 0; k < keep; ++k) {
            y += spacingBefore_[k];
            lines_[k].y = y;
            y += lines_[k].height;
        }
        out.lines = std::move(lines_);
        if (truncated && !out.lines.empty()) {
            TextLine& last = out.lines.back();
            if (fillsLastLine() && std::isfinite(wrapWidth_)) last.width = wrapWidth_;
            last.range.length = total_ - last.range.location;
        }
        for (const TextLine& line : out.lines) widest = std::max(widest, line.width);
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

    const std::string& s_;
    const std::vector<AttributedString::Run>* runs_;
    const Font& font_;
    const TextMetrics::Options& o_;
    std::size_t total_;
    double wrapWidth_;
    Graphemes graphemes_;
    Styles styles_;
    Grapheme g_;
    bool atEnd_ = false;
    bool done_ = false;  // the limits are reached: nothing more can show
    std::size_t pushed_ = 0;         // lines made, kept or not
    double bottom_ = 0.0;            // of the kept lines
    double widestBeforeLast_ = 0.0;  // the widest kept line but the last
    double lastWidth_ = 0.0;         // the last kept line's width
    Grapheme lastBreak_;
    double lastBreakHeight_ = 0.0;
    const ParagraphStyle* lastBreakStyle_ = nullptr;
    std::vector<TextLine> lines_;
    std::vector<double> spacingBefore_;
    double pendingSpacing_ = 0.0;
};

TextLayout layoutText(const std::string& text, const std::vector<AttributedString::Run>* runs, const Font& font,
                      const TextMetrics::Options& o, std::size_t totalLength) {
    if (totalLength == 0) return {};
    return Builder(text, runs, font, o, totalLength).run();
}

}  // namespace

std::vector<TextLine::Glyph> TextLayout::glyphs(std::size_t index) const {
    std::vector<TextLine::Glyph> out;
    if (!source || index >= lines.size()) return out;
    const TextLine& line = lines[index];
    const std::string& text = source->text.string();
    Graphemes graphemes(text, line.byteBegin, line.range.location, line.byteEnd);
    Styles styles(&source->text.runs(), source->font);
    styles.seek(line.range.location);
    Grapheme g;
    double x = 0.0;
    while (graphemes.next(g)) {
        styles.moveTo(g.index);
        const double advance = styles.advance(g.kind) * widthInCells(text, g);
        out.push_back({g.index, g.length, x, advance});
        x += advance;
    }
    return out;
}

std::optional<std::size_t> TextLayout::characterIndexAt(const Point& p) const {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TextLine& line = lines[i];
        if (p.y < line.y || p.y >= line.y + line.height) continue;
        for (const TextLine::Glyph& g : glyphs(i)) {
            const double left = line.x + g.x;
            if (p.x >= left && p.x < left + g.advance) return g.index;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

TextLayout TextMetrics::layout(const AttributedString& text, const Font& defaultFont, const Options& options) {
    TextLayout out = layoutText(text.string(), &text.runs(), defaultFont, options, text.length());
    if (options.glyphs) out.source = std::make_shared<const TextLayout::Source>(TextLayout::Source{text, defaultFont});
    return out;
}

TextLayout TextMetrics::layout(const std::string& text, const Font& font, const Options& options) {
    TextLayout out = layoutText(text, nullptr, font, options, utf16::length(text));
    if (options.glyphs) out.source = std::make_shared<const TextLayout::Source>(TextLayout::Source{AttributedString(text), font});
    return out;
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

std::size_t TextMetrics::graphemeCount(const std::string& text) {
    Graphemes graphemes(text, 0, 0, text.size());
    Grapheme g;
    std::size_t count = 0;
    while (graphemes.next(g)) ++count;
    return count;
}

std::vector<std::string> TextMetrics::graphemes(const std::string& text) {
    std::vector<std::string> out;
    Graphemes graphemes(text, 0, 0, text.size());
    Grapheme g;
    while (graphemes.next(g)) out.push_back(text.substr(g.byte, g.bytes));
    return out;
}

std::string TextMetrics::prefixGraphemes(const std::string& text, std::size_t count) {
    Graphemes graphemes(text, 0, 0, text.size());
    Grapheme g;
    for (std::size_t k = 0; k < count; ++k) {
        if (!graphemes.next(g)) return text;
    }
    if (!graphemes.next(g)) return text;
    return text.substr(0, g.byte);
}

}  // namespace platform::ui
