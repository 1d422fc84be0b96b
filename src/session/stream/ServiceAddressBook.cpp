/*
 * Keeps one dictionary in the user defaults, from lowercased domain to the bare address of a
 * component under it. Each call reads the whole dictionary afresh, and changes are made to a copy
 * that is written back only when its content differs. Addresses pass the same filter on the way in
 * and on the way out.
 */
#include "session/stream/ServiceAddressBook.h"

#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "platform/foundation/CaseFolding.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/xmpp/Jid.h"
#include "session/stream/ServiceAddress.h"

namespace orvanta {

using platform::foundation::PropertyValue;

namespace {

// Domains compare without case.
std::string domainKey(const std::string& text) { return platform::foundation::CaseFolding::lowercased(text); }

// A missing value or one that is no dictionary reads as an empty book, so the next remember()
// replaces it.
PropertyValue::Dictionary storedBook() {
    const auto value = QVUserDefaults::standard()->object(QVUserDefaultsKey::STREAM_SERVICE_ADDRESSES);
    const PropertyValue::Dictionary* book = value ? value->dictionaryValue() : nullptr;
    return book ? *book : PropertyValue::Dictionary{};
}

// The bare form of a component of the domain the stream would take stanzas from; empty otherwise.
// The domain itself is the server, never the service: kept, it would hold every later request.
std::string usableAddress(const std::string& domain, const std::string& address) {
    if (!ServiceAddress::isFromDomainService(address, domain)) return {};
    const auto jid = platform::xmpp::Jid::parse(address);
    if (!jid || domainKey(jid->domain) == domainKey(domain)) return {};
    return domainKey(jid->domain);
}

}  // namespace

std::string ServiceAddressBook::recall(const std::string& domain) {
    if (domain.empty()) return {};
    const auto book = storedBook();
    const auto found = book.find(domainKey(domain));
    if (found == book.end()) return {};
    const std::string* address = found->second.stringValue();
    // The stored text is checked again, since the defaults may hold a value that is no string or
    // no longer fits the rules.
    return address ? usableAddress(domain, *address) : std::string();
}

void ServiceAddressBook::remember(const std::string& domain, const std::string& address) {
    const std::string bare = usableAddress(domain, address);
    if (bare.empty()) return;
    auto book = storedBook();
    const std::string key = domainKey(domain);
    // count() comes first because operator[] would insert an empty entry for a new domain.
    const std::string* kept = book.count(key) ? book[key].stringValue() : nullptr;
    if (kept && *kept == bare) return;
    book[key] = PropertyValue(bare);
    QVUserDefaults::standard()->set(PropertyValue(std::move(book)), QVUserDefaultsKey::STREAM_SERVICE_ADDRESSES);
}

void ServiceAddressBook::forget(const std::string& domain) {
    auto book = storedBook();
    if (book.erase(domainKey(domain)) == 0) return;
    QVUserDefaults::standard()->set(PropertyValue(std::move(book)), QVUserDefaultsKey::STREAM_SERVICE_ADDRESSES);
}

}  // namespace orvanta
