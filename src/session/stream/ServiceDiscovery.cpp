#include "session/stream/ServiceDiscovery.h"

#include "platform/foundation/UUID.h"
#include "session/stream/MessageStream.h"

#include <utility>

namespace orvanta {

using platform::xmpp::Stanza;

ServiceDiscovery::ServiceDiscovery(std::string domain) : domain_(std::move(domain)) {}

Stanza ServiceDiscovery::query(const std::string& to, const char* xmlns) {
    const std::string id = platform::foundation::UUID().uuidString();
    pending_.emplace(id, to);
    Stanza iq = Stanza::iq("get", to, id);
    Stanza body = Stanza::element("query");
    body.setAttribute("xmlns", xmlns);
    iq.children.push_back(std::move(body));
    return iq;
}

std::vector<Stanza> ServiceDiscovery::start() {
    if (started_ || domain_.empty()) return {};
    started_ = true;
    std::vector<Stanza> queries{query(domain_, ItemsNamespace)};
    itemsQuery_ = *queries[0].attribute("id");
    return queries;
}

bool ServiceDiscovery::take(const Stanza& iq, std::vector<Stanza>& next) {
    const auto id = iq.attribute("id");
    const auto asked = id ? pending_.find(*id) : pending_.end();
    if (asked == pending_.end()) return false;
    // Only the address asked answers.
    if (!MessageStream::isFromService(iq.attribute("from"), asked->second)) return false;
    const std::string address = asked->second;
    pending_.erase(asked);
    if (!found_.empty() || iq.attribute("type").value_or("") != "result") return true;

    if (*id == itemsQuery_) {
        std::vector<std::string> candidates;
        if (const Stanza* items = iq.child("query", ItemsNamespace)) {
            for (const auto& item : items->children) {
                if (item.name != "item") continue;
                const auto jid = item.attribute("jid");
                // A component of the domain, which the stream would take protocol messages from.
                if (!jid || item.attribute("node") || !MessageStream::isFromDomainService(jid, domain_)) continue;
                if (MessageStream::isFromService(jid, domain_)) continue;  // the domain itself
                candidates.push_back(*jid);
            }
        }
        if (candidates.size() == 1) {
            found_ = candidates[0];
        } else {
            for (const auto& candidate : candidates) next.push_back(query(candidate, InfoNamespace));
        }
        return true;
    }
    if (const Stanza* info = iq.child("query", InfoNamespace)) {
        for (const auto& feature : info->children) {
            if (feature.name == "feature" && feature.attribute("var") == std::string(MessageStream::JsonNamespace)) {
                found_ = address;
                break;
            }
        }
    }
    return true;
}

}  // namespace orvanta
