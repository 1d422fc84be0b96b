/*
 * Drives ServiceDiscovery with hand-built stanzas and no network, then checks the
 * ServiceAddressBook kept in the user defaults. start() yields a query for the domain's items;
 * take() receives the answer and either settles the service or puts queries for the candidates'
 * descriptions into next. Their answers go through take() as well, until finished() is true and
 * found() names an address or stays empty. Where no candidate says it speaks JSON, passOver()
 * moves found() on to the next one.
 */
#include "session/stream/ServiceDiscovery.h"

#include "foundation/constants/QVUserDefaults.h"
#include "platform/foundation/UserDefaults.h"
#include "session/stream/MessageStream.h"
#include "session/stream/ServiceAddressBook.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace orvanta;
using platform::foundation::PropertyValue;
using platform::xmpp::Stanza;

namespace {

// The answer from `from` to the query, with a query element of the namespace holding children.
Stanza answer(const Stanza& query, const std::string& from, const char* xmlns, std::vector<Stanza> children,
              const std::string& type = "result") {
    // The id is copied from the query, since take() matches on it. The sender is a separate
    // argument so that a test can let a right id come from a wrong address.
    Stanza iq = Stanza::iq(type, std::string("consumer@localhost/d"), query.attribute("id"));
    iq.setAttribute("from", from);
    Stanza body = Stanza::element("query");
    body.setAttribute("xmlns", xmlns);
    body.children = std::move(children);
    iq.children.push_back(std::move(body));
    return iq;
}

Stanza item(const std::string& jid, const std::string& node = {}) {
    Stanza element = Stanza::element("item");
    element.setAttribute("jid", jid);
    if (!node.empty()) element.setAttribute("node", node);
    return element;
}

Stanza feature(const std::string& var) {
    Stanza element = Stanza::element("feature");
    element.setAttribute("var", var);
    return element;
}

TEST(ServiceDiscoveryTest, TheDomainsOneComponentIsTheService) {
    struct Case {
        std::vector<Stanza> items;
        std::string found;
    } cases[] = {
        {{item("backend.localhost")}, "backend.localhost"},
        // The domain itself, other domains, accounts and nodes are no service.
        {{item("localhost"), item("backend.localhost"), item("evil.example"), item("bot@localhost"),
          item("localhost", "commands")},
         "backend.localhost"},
        {{}, ""},
        {{item("evil.example")}, ""},
    };
    for (const auto& c : cases) {
        ServiceDiscovery discovery("localhost");
        auto queries = discovery.start();
        ASSERT_EQ(queries.size(), 1u);
        EXPECT_EQ(queries[0].attribute("to"), "localhost");
        EXPECT_EQ(queries[0].attribute("type"), "get");
        ASSERT_NE(queries[0].child("query"), nullptr);
        EXPECT_EQ(queries[0].child("query")->attribute("xmlns"), ServiceDiscovery::ItemsNamespace);
        // The items query goes out once: a second start() yields nothing to send.
        EXPECT_TRUE(discovery.start().empty());
        std::vector<Stanza> next;
        // With one candidate or none there is nothing to compare, so this answer settles the
        // matter and next stays empty. In the second case four of the five items drop out, which
        // leaves backend.localhost.
        ASSERT_TRUE(discovery.take(answer(queries[0], "localhost", ServiceDiscovery::ItemsNamespace, c.items), next));
        EXPECT_TRUE(next.empty());
        EXPECT_EQ(discovery.found(), c.found);
        EXPECT_TRUE(discovery.finished());
    }
}

TEST(ServiceDiscoveryTest, AmongSeveralComponentsTheOneThatSpeaksJsonIsTheService) {
    ServiceDiscovery discovery("localhost");
    auto queries = discovery.start();
    std::vector<Stanza> next;
    ASSERT_TRUE(discovery.take(answer(queries[0], "localhost", ServiceDiscovery::ItemsNamespace,
                                      {item("upload.localhost"), item("backend.localhost")}),
                               next));
    // One description query per candidate, in the order of the items. While they are unanswered
    // found() stays empty.
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(discovery.found(), "");
    EXPECT_EQ(next[0].attribute("to"), "upload.localhost");
    EXPECT_EQ(next[1].attribute("to"), "backend.localhost");
    EXPECT_EQ(next[1].child("query")->attribute("xmlns"), ServiceDiscovery::InfoNamespace);
    std::vector<Stanza> none;
    // An answer from another address than the one asked is not taken.
    EXPECT_FALSE(discovery.take(answer(next[1], "upload.localhost", ServiceDiscovery::InfoNamespace,
                                       {feature(MessageStream::JsonNamespace)}),
                                none));
    ASSERT_TRUE(discovery.take(answer(next[0], "upload.localhost", ServiceDiscovery::InfoNamespace,
                                      {feature("urn:xmpp:http:upload:0")}),
                               none));
    EXPECT_EQ(discovery.found(), "");
    EXPECT_FALSE(discovery.finished());
    // This answers the query that the stranger's answer failed to close. The sender's capitals do
    // not matter: the address is compared without regard to case, and found() gives the lower-case
    // form.
    ASSERT_TRUE(discovery.take(answer(next[1], "Backend.Localhost", ServiceDiscovery::InfoNamespace,
                                      {feature(MessageStream::JsonNamespace)}),
                               none));
    EXPECT_EQ(discovery.found(), "backend.localhost");
    EXPECT_TRUE(discovery.finished());
    EXPECT_TRUE(none.empty());
}

TEST(ServiceDiscoveryTest, ARefusalOrAStrangersAnswerFindsNothing) {
    ServiceDiscovery discovery("localhost");
    auto queries = discovery.start();
    std::vector<Stanza> next;
    // These items would settle on backend.localhost if an answer were accepted, so the empty
    // found() below shows that none of them got through.
    const auto items = std::vector<Stanza>{item("backend.localhost")};
    EXPECT_FALSE(discovery.take(answer(queries[0], "evil.example", ServiceDiscovery::ItemsNamespace, items), next));
    EXPECT_FALSE(discovery.take(answer(queries[0], "bot@localhost", ServiceDiscovery::ItemsNamespace, items), next));
    // Right address, wrong id: both have to match.
    Stanza other = queries[0];
    other.setAttribute("id", "another");
    EXPECT_FALSE(discovery.take(answer(other, "localhost", ServiceDiscovery::ItemsNamespace, items), next));
    // The refused answers did not use up the query, so the real one is still taken. It has type
    // error, and the items it carries are ignored.
    ASSERT_TRUE(discovery.take(answer(queries[0], "localhost", ServiceDiscovery::ItemsNamespace, items, "error"), next));
    EXPECT_EQ(discovery.found(), "");
    EXPECT_TRUE(discovery.finished());
    // Answered once: a second answer is nobody's.
    EXPECT_FALSE(discovery.take(answer(queries[0], "localhost", ServiceDiscovery::ItemsNamespace, items), next));
}

Stanza identity(const std::string& category) {
    Stanza element = Stanza::element("identity");
    element.setAttribute("category", category);
    return element;
}

// Where no component says it speaks the protocol, the candidates take turns, those that do not
// describe themselves as something else first; a request's failure passes the turn on, round
// and round. A choice discovery made is never passed over.
TEST(ServiceDiscoveryTest, WhereNoneSaysItSpeaksJsonTheCandidatesTakeTurns) {
    struct Case {
        std::vector<Stanza> items;
        // Per candidate, in the items' order: a description, or none for a refusal.
        std::vector<std::optional<std::vector<Stanza>>> descriptions;
        std::vector<std::string> turns;  // found() after each pass-over of the one found
    } cases[] = {
        {{item("upload.localhost"), item("conference.localhost"), item("backend.localhost")},
         {std::vector<Stanza>{feature("urn:xmpp:http:upload:0")}, std::vector<Stanza>{identity("conference")},
          std::nullopt},
         {"backend.localhost", "upload.localhost", "conference.localhost", "backend.localhost"}},
        {{item("conference.localhost"), item("backend.localhost")},
         {std::vector<Stanza>{identity("conference")}, std::vector<Stanza>{}},
         {"backend.localhost", "conference.localhost", "backend.localhost"}},
        {{item("conference.localhost"), item("backend.localhost")},
         {std::nullopt, std::nullopt},
         {"conference.localhost", "backend.localhost", "conference.localhost"}},
        // Chosen: it keeps the turn.
        {{item("conference.localhost"), item("backend.localhost")},
         {std::vector<Stanza>{identity("conference")}, std::vector<Stanza>{feature(MessageStream::JsonNamespace)}},
         {"backend.localhost", "backend.localhost"}},
        {{item("backend.localhost")}, {}, {"backend.localhost", "backend.localhost"}},
    };
    // In the first case backend.localhost refuses to describe itself and goes first;
    // upload.localhost and conference.localhost, which described themselves as something else,
    // follow in the items' order, and the fourth turn is backend.localhost again. Where both
    // candidates refuse, the items' order alone decides.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.turns.front() + " among " + std::to_string(c.items.size()));
        ServiceDiscovery discovery("localhost");
        auto queries = discovery.start();
        std::vector<Stanza> next;
        ASSERT_TRUE(discovery.take(answer(queries[0], "localhost", ServiceDiscovery::ItemsNamespace, c.items), next));
        // The last case has one item and no descriptions, so no query follows and the loop below
        // does not run.
        ASSERT_EQ(next.size(), c.descriptions.size());
        for (std::size_t i = 0; i < next.size(); ++i) {
            // Nothing is offered before the last description is in, since a later candidate may
            // still speak JSON and be chosen outright.
            EXPECT_TRUE(discovery.found().empty());
            const std::string asked = *next[i].attribute("to");
            std::vector<Stanza> none;
            const auto& description = c.descriptions[i];
            // A candidate without a description refuses with an error. That differs from an empty
            // description, a result that lists nothing, yet both rank ahead of a candidate that
            // describes itself as something else.
            ASSERT_TRUE(discovery.take(description ? answer(next[i], asked, ServiceDiscovery::InfoNamespace, *description)
                                                   : answer(next[i], asked, ServiceDiscovery::InfoNamespace, {}, "error"),
                                       none));
            EXPECT_TRUE(none.empty());
        }
        EXPECT_TRUE(discovery.finished());
        EXPECT_EQ(discovery.found(), c.turns[0]);
        // Only the address whose turn it is can pass it on.
        EXPECT_FALSE(discovery.passOver("elsewhere.localhost"));
        for (std::size_t i = 1; i < c.turns.size(); ++i) {
            // passOver() tells whether the turn moved. For backend, upload, conference, backend
            // the three calls must return true; for a chosen address, which turns repeats, the
            // call must return false and leave found() as it was.
            EXPECT_EQ(discovery.passOver(discovery.found()), c.turns[i] != c.turns[i - 1]);
            EXPECT_EQ(discovery.found(), c.turns[i]);
        }
    }
}

// Which refusals say that no service is at the address asked, and which come from a service
// that refused the request itself.
TEST(ServiceDiscoveryTest, ARefusalSaysWhetherAnyServiceIsThere) {
    // The first child that is not "text" decides. So "text" ahead of service-unavailable still
    // gives true, while undefined-condition ahead of it gives false.
    struct Case {
        std::vector<std::string> children;  // of the error element; "text" carries a text
        bool noService;
    } cases[] = {
        {{"service-unavailable"}, true},
        {{"feature-not-implemented", "text"}, true},
        {{"remote-server-timeout", "text"}, true},
        {{"remote-server-not-found"}, true},
        {{"item-not-found"}, true},
        {{"recipient-unavailable"}, true},
        {{"not-allowed", "text"}, true},
        {{"text", "service-unavailable"}, true},
        {{"bad-request", "text"}, false},
        {{"not-authorized"}, false},
        {{"internal-server-error"}, false},
        {{"undefined-condition", "service-unavailable"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        Stanza iq = Stanza::iq("error", std::string("consumer@localhost/d"), std::string("q-1"));
        Stanza error = Stanza::element("error");
        for (const auto& name : c.children) {
            Stanza child = Stanza::element(name);
            child.setAttribute("xmlns", "urn:ietf:params:xml:ns:xmpp-stanzas");
            // The text spells a condition that would mean no service, so the bad-request case
            // fails if the text is read as one.
            if (name == "text") child.children.push_back(Stanza::textNode("service-unavailable"));
            error.children.push_back(std::move(child));
        }
        // The case with no children sends an error iq without an error element, which must not
        // count as no service.
        if (!c.children.empty()) iq.children.push_back(std::move(error));
        EXPECT_EQ(ServiceDiscovery::showsNoService(iq), c.noService) << ::testing::PrintToString(c.children);
    }
}

class ServiceAddressBookTest : public ::testing::Test {
protected:
    // The address book lives in the shared defaults, so an address left there by one test would
    // show up in another.
    void SetUp() override { QVUserDefaults::standard()->removeObject(QVUserDefaultsKey::STREAM_SERVICE_ADDRESSES); }
    void TearDown() override { SetUp(); }
};

TEST_F(ServiceAddressBookTest, KeepsTheBareAddressOfEachDomainsService) {
    EXPECT_EQ(ServiceAddressBook::recall("localhost"), "");
    // The resource after the slash is cut off and the address put in lower case. The domain is
    // matched without regard to case: LocalHost finds what was stored for localhost.
    ServiceAddressBook::remember("localhost", "backend.localhost/service");
    ServiceAddressBook::remember("example.com", "Messaging.Example.com");
    EXPECT_EQ(ServiceAddressBook::recall("LocalHost"), "backend.localhost");
    EXPECT_EQ(ServiceAddressBook::recall("example.com"), "messaging.example.com");
    // Only the domain's own components are kept: the domain itself is the server.
    for (const std::string address :
         {"evil.example", "bot@localhost/x", "", "localhost.evil.example", "localhost", "LocalHost/resource"}) {
        // An unfit address is ignored and does not clear the one already kept.
        // localhost.evil.example starts with the domain but does not end in it, so a match at the
        // start is not enough.
        ServiceAddressBook::remember("localhost", address);
        EXPECT_EQ(ServiceAddressBook::recall("localhost"), "backend.localhost") << address;
    }
    ServiceAddressBook::forget("localhost");
    EXPECT_EQ(ServiceAddressBook::recall("localhost"), "");
    EXPECT_EQ(ServiceAddressBook::recall("example.com"), "messaging.example.com");
}

TEST_F(ServiceAddressBookTest, WhatIsStoredIsCheckedBeforeItIsUsed) {
    auto defaults = QVUserDefaults::standard();
    const auto key = QVUserDefaultsKey::STREAM_SERVICE_ADDRESSES;
    // Writes under the book's own key, past remember() and its checks. A bare string where a
    // dictionary by domain belongs counts as nothing stored.
    defaults->set(PropertyValue(std::string("backend.localhost")), key);
    EXPECT_EQ(ServiceAddressBook::recall("localhost"), "");
    // The right shape with wrong entries: a number, an address outside its domain, and the domain
    // itself. recall() has to refuse them on reading, by the same rules remember() applies to
    // addresses.
    defaults->set(PropertyValue(PropertyValue::Dictionary{{"localhost", PropertyValue(std::int64_t{5})},
                                                          {"example.com", PropertyValue(std::string("evil.example"))},
                                                          {"example.org", PropertyValue(std::string("example.org"))}}),
                  key);
    EXPECT_EQ(ServiceAddressBook::recall("localhost"), "");
    EXPECT_EQ(ServiceAddressBook::recall("example.com"), "");
    EXPECT_EQ(ServiceAddressBook::recall("example.org"), "");
    // A stored value of another shape gives way to the next address heard.
    defaults->set(PropertyValue(std::string("garbage")), key);
    ServiceAddressBook::remember("localhost", "backend.localhost");
    EXPECT_EQ(ServiceAddressBook::recall("localhost"), "backend.localhost");
}

}  // namespace
