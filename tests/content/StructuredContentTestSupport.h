/*
 * Turns a parsed content tree into one line of text, so that a test can compare a whole card with
 * one expected string. The walk is recursive: an item writes its type, its own content, then
 * tooltip, direction, click and style, and a layout ends with its children in brackets. The order
 * is fixed and the marks are part of the format, so changing either changes the strings that tests
 * compare against.
 */
#pragma once

#include "content/model/StructuredContentButtonItem.h"
#include "content/model/StructuredContentClick.h"
#include "content/model/StructuredContentImageItem.h"
#include "content/model/StructuredContentLayoutItem.h"
#include "content/model/StructuredContentLinkAction.h"
#include "content/model/StructuredContentLinkPreviewItem.h"
#include "content/model/StructuredContentMapItem.h"
#include "content/model/StructuredContentNavigateAction.h"
#include "content/model/StructuredContentPublishTextAction.h"
#include "content/model/StructuredContentStyle.h"
#include "content/model/StructuredContentTextItem.h"
#include "content/model/StructuredContentWebviewItem.h"

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>

namespace orvanta::testing {

inline std::string number(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// A compact, complete text of a parsed tree, so a whole card is checked in one comparison.
inline std::string describe(const std::shared_ptr<StructuredContentItem>& item) {
    // Covers a null child as well as a null root, since the layout branch below recurses without
    // checking.
    if (!item) return "none";
    std::string out = item->type;
    if (auto* text = dynamic_cast<StructuredContentTextItem*>(item.get())) out += "\"" + text->text.value_or("?") + "\"";
    if (auto* button = dynamic_cast<StructuredContentButtonItem*>(item.get())) out += "(" + button->title.value_or("-") + ")";
    if (auto* image = dynamic_cast<StructuredContentImageItem*>(item.get())) out += "<" + image->imageURL + ">";
    if (auto* map = dynamic_cast<StructuredContentMapItem*>(item.get()))
        out += "(" + number(map->latitude) + "," + number(map->longitude) + ")";
    if (auto* preview = dynamic_cast<StructuredContentLinkPreviewItem*>(item.get()))
        out += "<" + preview->url + ">(" + preview->title.value_or("-") + ")";
    if (auto* web = dynamic_cast<StructuredContentWebviewItem*>(item.get())) out += "<" + web->url + ">";
    if (item->tooltip) out += " tip=" + *item->tooltip;
    // Three states: an unset direction prints nothing, while an explicit false prints " ltr".
    if (item->rtl) out += *item->rtl ? " rtl" : " ltr";
    if (const auto& click = item->click) {
        out += " click{";
        // Absent and empty action lists both print nothing here, and an action of a kind not
        // tested below is skipped silently.
        for (const auto& action : click->actions.value_or(std::vector<std::shared_ptr<StructuredContentAction>>{})) {
            if (auto* publish = dynamic_cast<StructuredContentPublishTextAction*>(action.get()))
                out += "publish:" + publish->text + ";";
            if (auto* link = dynamic_cast<StructuredContentLinkAction*>(action.get()))
                out += "link:" + link->uri + (link->deepLinkUri ? "|" + *link->deepLinkUri : "") + ";";
            if (auto* go = dynamic_cast<StructuredContentNavigateAction*>(action.get()))
                out += "navigate:" + number(go->latitude) + "," + number(go->longitude) + ";";
        }
        if (click->metadata) out += " meta=" + nlohmann::json(*click->metadata).dump();
        out += "}";
    }
    // A style with no field set still prints " style{}", which tells it from no style at all.
    if (const auto& style = item->style) {
        out += " style{";
        if (style->bold) out += *style->bold ? "bold;" : "notbold;";
        if (style->italic) out += *style->italic ? "italic;" : "notitalic;";
        if (style->color) out += "color=" + style->color->debugDescription() + ";";
        if (style->backgroundColor) out += "bg=" + style->backgroundColor->debugDescription() + ";";
        if (style->size) out += "size=" + *style->size + ";";
        out += "}";
    }
    if (auto* layout = dynamic_cast<StructuredContentLayoutItem*>(item.get())) {
        // A missing list prints "[none]", an empty one "[]".
        if (!layout->itemsArray) {
            out += "[none]";
        } else {
            out += "[";
            // The comma goes before every child but the first, so children a and b give "[a,b]"; a
            // null child keeps its place as "none".
            for (std::size_t i = 0; i < layout->itemsArray->size(); ++i)
                out += (i ? "," : "") + describe((*layout->itemsArray)[i]);
            out += "]";
        }
    }
    return out;
}

}  // namespace orvanta::testing
