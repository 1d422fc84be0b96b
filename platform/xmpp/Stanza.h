#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::xmpp {

// An XML element of the stream, as a plain value (the XMPP thread converts to and from the
// client library's own stanzas).
struct Stanza {
    std::string name;                                         // empty for a text node
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Stanza> children;
    std::string text;                                         // text nodes only

    static Stanza element(std::string name) { return Stanza{std::move(name), {}, {}, {}}; }
    static Stanza textNode(std::string text) { return Stanza{{}, {}, {}, std::move(text)}; }

    bool isText() const { return name.empty(); }
    std::optional<std::string> attribute(const std::string& key) const;
    void setAttribute(const std::string& key, std::string value);
    const Stanza* child(const std::string& childName, const std::string& xmlns = {}) const;
    // Every piece of text inside the element, concatenated in document order.
    std::string textContent() const;

    // IQ, presence and message builders.
    static Stanza iq(const std::string& type, const std::optional<std::string>& to,
                     const std::optional<std::string>& id);
    static Stanza presence() { return element("presence"); }
};

inline constexpr const char* ChatStatesNamespace = "http://jabber.org/protocol/chatstates";

// A message that carries the composing chat state.
bool hasComposingChatState(const Stanza& message);

}  // namespace platform::xmpp
