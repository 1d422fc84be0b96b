/*
 * Keeps a text and an ordered list of attribute runs in step through edits, counting positions in
 * UTF-16 units while the text is stored as UTF-8. Changes to one range go through apply(), which
 * cuts runs at the range's edges; the list form makes such cuts for many ranges in one pass. Text
 * edits build a new string and swap it in, so a string shared with copies is not written to. Edits
 * finish with normalize(), on which comparison relies.
 */
#include "platform/ui/text/AttributedString.h"

#include <algorithm>

namespace platform::ui {

// An empty text gets no run, so no zero-length run is stored. The length reads text_, which the
// class declares first and which is therefore already set.
AttributedString::AttributedString(std::string text, const TextAttributes& attributes)
    : text_(std::make_shared<const std::string>(std::move(text))), length_(utf16::length(*text_)) {
    if (length_ > 0) {
        runs_.push_back({{0, length_}, attributes});
    }
}

AttributedString::AttributedString(std::shared_ptr<const std::string> text, const TextAttributes& attributes)
    : text_(std::move(text)), length_(text_ ? utf16::length(*text_) : 0) {
    if (length_ > 0) {
        runs_.push_back({{0, length_}, attributes});
    }
}

const std::string& AttributedString::empty() {
    // Never destroyed: objects that go at exit may still use it.
    static const std::string& none = *new const std::string();
    return none;
}

// The characters are read last, and only for two separate strings. Run lists can be compared
// directly because normalize() leaves no equal neighbours that touch.
bool operator==(const AttributedString& a, const AttributedString& b) {
    if (a.length_ != b.length_ || a.runs_ != b.runs_) return false;
    return a.text_ == b.text_ || a.string() == b.string();
}

// Cuts each run that crosses the range into an untouched head, a changed middle and an untouched
// tail. One run {0, 10} with the range {3, 4} becomes {0, 3}, {3, 4} and {7, 3}.
void AttributedString::apply(TextRange range, const std::function<void(TextAttributes&)>& change) {
    const TextRange r = range.clamped(length_);
    if (r.length == 0) {
        return;
    }
    std::vector<Run> out;
    // A range has two edges and each can split one run, so at most two runs are added.
    out.reserve(runs_.size() + 2);
    for (const Run& run : runs_) {
        const TextRange inside = run.range.intersection(r);
        if (inside.length == 0) {
            out.push_back(run);
            continue;
        }
        if (inside.location > run.range.location) {
            out.push_back({{run.range.location, inside.location - run.range.location}, run.attributes});
        }
        // The change works on a copy, since the tail below still needs the old attributes.
        Run changed{inside, run.attributes};
        change(changed.attributes);
        out.push_back(changed);
        if (inside.end() < run.range.end()) {
            out.push_back({{inside.end(), run.range.end() - inside.end()}, run.attributes});
        }
    }
    runs_ = std::move(out);
    normalize();
}

void AttributedString::normalize() {
    std::vector<Run> out;
    for (const Run& run : runs_) {
        if (run.range.length == 0) continue;
        if (!out.empty() && out.back().attributes == run.attributes &&
            out.back().range.end() == run.range.location) {
            out.back().range.length += run.range.length;
        } else {
            out.push_back(run);
        }
    }
    runs_ = std::move(out);
}

void AttributedString::setAttributes(const TextAttributes& attributes, TextRange range) {
    apply(range, [&](TextAttributes& a) { a = attributes; });
}

void AttributedString::addAttributes(const TextAttributes& attributes, TextRange range) {
    apply(range, [&](TextAttributes& a) { a = a.merged(attributes); });
}

void AttributedString::addAttributes(const TextAttributes& attributes, const std::vector<TextRange>& ranges) {
    // Adding the same attributes twice is adding them once: join the ranges first.
    std::vector<TextRange> spans;
    spans.reserve(ranges.size());
    for (const TextRange& range : ranges) {
        const TextRange r = range.clamped(length_);
        if (r.length > 0) spans.push_back(r);
    }
    if (spans.empty()) return;
    std::sort(spans.begin(), spans.end(), [](const TextRange& a, const TextRange& b) { return a.location < b.location; });
    std::size_t joined = 0;
    for (std::size_t k = 1; k < spans.size(); ++k) {
        // Touching spans join too: {0, 3} and {3, 2} become {0, 5}. The larger end is kept because
        // a span may lie inside the one before it, as {2, 3} does in {0, 10}.
        if (spans[k].location <= spans[joined].end()) {
            spans[joined].length = std::max(spans[joined].end(), spans[k].end()) - spans[joined].location;
        } else {
            spans[++joined] = spans[k];
        }
    }
    spans.resize(joined + 1);
    std::vector<Run> out;
    out.reserve(runs_.size() + 2 * spans.size());
    // Runs and spans are both in order, so s only moves forward and carries over from run to run.
    // For runs {0, 5} and {5, 5} with the span {3, 4}, the first gives {0, 3} and {3, 2}, the
    // second {5, 2} and {7, 3}; the middle two get the new attributes.
    std::size_t s = 0;
    for (const Run& run : runs_) {
        std::size_t at = run.range.location;
        const std::size_t end = run.range.end();
        while (at < end) {
            while (s < spans.size() && spans[s].end() <= at) ++s;
            if (s == spans.size() || spans[s].location >= end) {
                out.push_back({{at, end - at}, run.attributes});
                break;
            }
            if (spans[s].location > at) {
                out.push_back({{at, spans[s].location - at}, run.attributes});
                at = spans[s].location;
            }
            // Spans that end at or before this point were skipped above, so stop lies past it and
            // the loop always advances.
            const std::size_t stop = std::min(end, spans[s].end());
            out.push_back({{at, stop - at}, run.attributes.merged(attributes)});
            at = stop;
        }
    }
    runs_ = std::move(out);
    normalize();
}

void AttributedString::removeAttribute(TextAttribute which, TextRange range) {
    apply(range, [&](TextAttributes& a) { clearAttribute(a, which); });
}

// An index that no run holds gives default attributes and a range at notFound, which tells it from
// a run with nothing set.
TextAttributes AttributedString::attributes(std::size_t index, TextRange* effectiveRange) const {
    for (const Run& run : runs_) {
        if (run.range.contains(index)) {
            if (effectiveRange) *effectiveRange = run.range;
            return run.attributes;
        }
    }
    if (effectiveRange) *effectiveRange = {TextRange::notFound, 0};
    return {};
}

void AttributedString::enumerateRuns(
    const std::function<void(const TextRange&, const TextAttributes&)>& visit) const {
    for (const Run& run : runs_) visit(run.range, run.attributes);
}

void AttributedString::append(const AttributedString& other) {
    // The runs shift by the old length, so length_ may grow only after this loop.
    for (Run run : other.runs_) {
        run.range.location += length_;
        runs_.push_back(run);
    }
    if (!other.string().empty()) {
        // A new string is made because copies of this object may still share the old one.
        text_ = std::make_shared<const std::string>(string() + other.string());
    }
    length_ += other.length_;
    normalize();
}

void AttributedString::append(const std::string& text, const TextAttributes& attributes) {
    append(AttributedString(text, attributes));
}

void AttributedString::replaceCharacters(TextRange range, const std::string& text) {
    const TextRange r = range.clamped(length_);
    // An insertion at the very start has no character before it and takes the first run's
    // attributes; an empty text gives the defaults.
    TextAttributes inherited;
    if (r.length > 0) {
        inherited = attributes(r.location);
    } else if (r.location > 0) {
        inherited = attributes(r.location - 1);
    } else if (!runs_.empty()) {
        inherited = runs_.front().attributes;
    }
    // Both pieces are copies, so this object stays whole until the final assignment.
    AttributedString before = attributedSubstring({0, r.location});
    AttributedString after = attributedSubstring({r.end(), length_ - r.end()});
    before.append(AttributedString(text, inherited));
    before.append(after);
    *this = std::move(before);
}

AttributedString AttributedString::attributedSubstring(TextRange range) const {
    const TextRange r = range.clamped(length_);
    AttributedString out;
    out.text_ = std::make_shared<const std::string>(utf16::substring(string(), r));
    out.length_ = utf16::length(*out.text_);
    for (const Run& run : runs_) {
        const TextRange inside = run.range.intersection(r);
        if (inside.length == 0) continue;
        // Positions are counted from the start of the cut: a run {5, 10} cut to {8, 4} becomes {0,
        // 4}.
        out.runs_.push_back({{inside.location - r.location, inside.length}, run.attributes});
    }
    out.normalize();
    return out;
}

std::vector<std::pair<TextRange, std::string>> AttributedString::links() const {
    std::vector<std::pair<TextRange, std::string>> out;
    for (const Run& run : runs_) {
        if (!run.attributes.link) continue;
        // A run ends wherever an attribute changes, so a link that is half bold is two runs: {0,
        // 4} and {4, 4} with one address give {0, 8}. With other text between them they stay two
        // entries.
        if (!out.empty() && out.back().second == *run.attributes.link &&
            out.back().first.end() == run.range.location) {
            out.back().first.length += run.range.length;  // one link over differently styled runs
        } else {
            out.emplace_back(run.range, *run.attributes.link);
        }
    }
    return out;
}

}  // namespace platform::ui
