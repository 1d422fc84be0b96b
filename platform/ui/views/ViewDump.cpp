/*
 * Turns a view tree into indented text by a depth-first walk. describe() starts the walk at depth
 * 0, and each visited view adds its line() and a newline before its subviews are walked. quoted()
 * escapes line breaks in texts and labels, so they cannot split a view's line.
 */
#include "platform/ui/views/ViewDump.h"

#include "platform/ui/views/View.h"

namespace platform::ui {

namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out.push_back(c);
        }
    }
    return out + "\"";
}

void walk(const View& view, int depth, const ViewDump::Options& options, std::string& out) {
    if (!options.includeHidden && view.isHidden()) return;
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += ViewDump::line(view);
    out += '\n';
    // The view's own line is already written here, so maxDepth 0 still prints the root; a negative
    // limit never stops the walk.
    if (options.maxDepth >= 0 && depth >= options.maxDepth) return;
    for (const auto& child : view.subviews()) walk(*child, depth + 1, options, out);
}

}  // namespace

std::string ViewDump::describe(const View& root) { return describe(root, Options{}); }

std::string ViewDump::describe(const View& root, const Options& options) {
    std::string out;
    walk(root, 0, options, out);
    return out;
}

std::string ViewDump::line(const View& view) {
    std::string out = view.typeName() + " " + view.frame().debugDescription();
    if (view.isHidden()) out += " hidden";
    if (view.alpha() < 1.0) out += " alpha=" + platform::ui::describe(LayerValue{view.alpha()});
    const std::string text = view.dumpText();
    if (!text.empty()) out += " text=" + quoted(text);
    // A label equal to the text is left out, since it would only repeat it.
    if (const auto label = view.accessibilityLabel(); label && !label->empty() && *label != text) {
        out += " a11y=" + quoted(*label);
    }
    return out;
}

}  // namespace platform::ui
