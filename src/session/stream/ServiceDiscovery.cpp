/*
 * Works out which address on an XMPP domain is the messaging service. start() asks the domain for
 * its items; take() matches each later answer to its query through pending_ and hands back the
 * queries to send next. found_ is settled by a lone candidate, by one that lists ServiceFeature,
 * or by takeTurns() once the last answer is in. From then on passOver() moves found_ along the
 * candidates.
 */
#include "session/stream/ServiceDiscovery.h"

#include "platform/foundation/UUID.h"
#include "session/stream/ServiceAddress.h"

#include <algorithm>
#include <string_view>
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
    if (!ServiceAddress::isFromService(iq.attribute("from"), asked->second)) return false;
    // Copied because erase() destroys the entry. Erasing comes before the answer is read, so
    // pending_.empty() below already means that this was the last one.
    const std::string address = asked->second;
    pending_.erase(asked);
    // Answers that arrive after the service is found are still claimed as ours, but change
    // nothing.
    if (!found_.empty()) return true;
    if (iq.attribute("type").value_or("") != "result") {
        // A component that refuses to describe itself may still be the service.
        if (*id != itemsQuery_ && pending_.empty()) takeTurns();
        return true;
    }

    if (*id == itemsQuery_) {
        std::vector<std::string> candidates;
        if (const Stanza* items = iq.child("query", ItemsNamespace)) {
            for (const auto& item : items->children) {
                if (item.name != "item") continue;
                const auto jid = item.attribute("jid");
                // A component of the domain, which the stream would take protocol messages from.
                if (!jid || item.attribute("node") || !ServiceAddress::isFromDomainService(jid, domain_)) continue;
                if (ServiceAddress::isFromService(jid, domain_)) continue;  // the domain itself
                candidates.push_back(*jid);
            }
        }
        // One candidate is taken unasked. With none, nothing is left pending, so finished() turns
        // true while found_ stays empty.
        if (candidates.size() == 1) {
            found_ = candidates[0];
        } else {
            for (const auto& candidate : candidates) next.push_back(query(candidate, InfoNamespace));
            candidates_ = std::move(candidates);
        }
        return true;
    }
    if (const Stanza* info = iq.child("query", InfoNamespace)) {
        bool described = false;
        for (const auto& child : info->children) {
            if (child.name == "feature" && child.attribute("var") == std::string(ServiceFeature)) {
                found_ = address;
                turn_.clear();
                return true;
            }
            // An empty description says nothing either way, so its sender keeps its place among
            // the undescribed.
            described = described || child.name == "identity" || child.name == "feature";
        }
        if (described) describedOtherwise_.push_back(address);
    }
    if (pending_.empty()) takeTurns();
    return true;
}

void ServiceDiscovery::takeTurns() {
    for (const auto& candidate : candidates_) {
        // With candidates A, B and C, where only B described itself as something else, turn_
        // becomes A, C, B and found_ is A.
        if (std::find(describedOtherwise_.begin(), describedOtherwise_.end(), candidate) == describedOtherwise_.end()) {
            turn_.push_back(candidate);
        }
    }
    turn_.insert(turn_.end(), describedOtherwise_.begin(), describedOtherwise_.end());
    if (!turn_.empty()) found_ = turn_.front();
}

bool ServiceDiscovery::passOver(const std::string& address) {
    // Only the address whose turn it is can lose it, so a late failure from an earlier candidate
    // does not skip the current one.
    if (turn_.size() < 2 || !ServiceAddress::isFromService(address, turn_.front())) return false;
    // The address passed over goes to the back, not away: A, C, B becomes C, B, A, so the turns go
    // round without end.
    std::rotate(turn_.begin(), turn_.begin() + 1, turn_.end());
    found_ = turn_.front();
    return true;
}

bool ServiceDiscovery::showsNoService(const Stanza& error) {
    // Conditions the server gives for an address with nothing behind it (not-allowed: an address
    // outside its own domains, which it will not route to), or an entity gives for a request it
    // does not serve at all.
    static constexpr std::string_view noService[] = {
        "service-unavailable", "feature-not-implemented", "item-not-found", "remote-server-not-found",
        "remote-server-timeout", "recipient-unavailable", "gone", "redirect", "jid-malformed", "not-allowed",
    };
    const Stanza* failure = error.child("error");
    if (failure == nullptr) return false;
    for (const auto& child : failure->children) {
        // The first child that is neither plain text nor the text element decides; a condition not
        // listed, such as forbidden, gives false.
        if (child.isText() || child.name == "text") continue;
        return std::find(std::begin(noService), std::end(noService), child.name) != std::end(noService);
    }
    return false;
}

}  // namespace orvanta
