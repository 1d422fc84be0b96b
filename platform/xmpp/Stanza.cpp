/*
 * Searches and builds stanza trees held as plain values. Look-ups scan in order and the first
 * match wins; setAttribute() overwrites in place, so it adds no second entry for a key.
 */
#include "platform/xmpp/Stanza.h"

namespace platform::xmpp {

std::optional<std::string> Stanza::attribute(const std::string& key) const {
    for (const auto& [name_, value] : attributes) {
        if (name_ == key) return value;
    }
    return std::nullopt;
}

void Stanza::setAttribute(const std::string& key, std::string value) {
    for (auto& [name_, existing] : attributes) {
        if (name_ == key) {
            existing = std::move(value);
            return;
        }
    }
    attributes.emplace_back(key, std::move(value));
}

const Stanza* Stanza::child(const std::string& childName, const std::string& xmlns) const {
    for (const auto& node : children) {
        if (node.name != childName) continue;
        // An empty xmlns argument matches any namespace. Only the node's own attribute is
        // compared, so a namespace inherited from a parent element does not count.
        if (!xmlns.empty() && node.attribute("xmlns").value_or("") != xmlns) continue;
        // Points into this stanza's own children: adding to or removing from them can leave it
        // dangling.
        return &node;
    }
    return nullptr;
}

std::string Stanza::textContent() const {
    if (isText()) return text;
    std::string content;
    for (const auto& node : children) content += node.textContent();
    return content;
}

Stanza Stanza::iq(const std::string& type, const std::optional<std::string>& to, const std::optional<std::string>& id) {
    Stanza stanza = element("iq");
    stanza.setAttribute("type", type);
    if (to) stanza.setAttribute("to", *to);
    if (id) stanza.setAttribute("id", *id);
    return stanza;
}

bool hasComposingChatState(const Stanza& message) {
    return message.child("composing", ChatStatesNamespace) != nullptr;
}

}  // namespace platform::xmpp
