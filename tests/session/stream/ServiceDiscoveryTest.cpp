#include "session/stream/ServiceDiscovery.h"

#include "foundation/constants/QVUserDefaults.h"
#include "platform/foundation/UserDefaults.h"
#include "session/stream/MessageStream.h"
#include "session/stream/ServiceAddressBook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvanta;
using platform::foundation::PropertyValue;
using platform::xmpp::Stanza;

namespace {

// The answer from `from` to the query, with a query element of the namespace holding children.
Stanza answer(const Stanza& query, const std::string& from, const char* xmlns, std::vector<Stanza> children,
              const std::string& type = "result") {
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
        EXPECT_TRUE(discovery.start().empty());
        std::vector<Stanza> next;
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
    const auto items = std::vector<Stanza>{item("backend.localhost")};
    EXPECT_FALSE(discovery.take(answer(queries[0], "evil.example", ServiceDiscovery::ItemsNamespace, items), next));
    EXPECT_FALSE(discovery.take(answer(queries[0], "bot@localhost", ServiceDiscovery::ItemsNamespace, items), next));
    Stanza other = queries[0];
    other.setAttribute("id", "another");
    EXPECT_FALSE(discovery.take(answer(other, "localhost", ServiceDiscovery::ItemsNamespace, items), next));
    ASSERT_TRUE(discovery.take(answer(queries[0], "localhost", ServiceDiscovery::ItemsNamespace, items, "error"), next));
    EXPECT_EQ(discovery.found(), "");
    EXPECT_TRUE(discovery.finished());
    // Answered once: a second answer is nobody's.
    EXPECT_FALSE(discovery.take(answer(queries[0], "localhost", ServiceDiscovery::ItemsNamespace, items), next));
}

class ServiceAddressBookTest : public ::testing::Test {
protected:
    void SetUp() override { QVUserDefaults::standard()->removeObject(QVUserDefaultsKey::STREAM_SERVICE_ADDRESSES); }
    void TearDown() override { SetUp(); }
};

TEST_F(ServiceAddressBookTest, KeepsTheBareAddressOfEachDomainsService) {
    EXPECT_EQ(ServiceAddressBook::recall("localhost"), "");
    ServiceAddressBook::remember("localhost", "backend.localhost/service");
    ServiceAddressBook::remember("example.com", "Messaging.Example.com");
    EXPECT_EQ(ServiceAddressBook::recall("LocalHost"), "backend.localhost");
    EXPECT_EQ(ServiceAddressBook::recall("example.com"), "messaging.example.com");
    // Only the domain's own components are kept: the domain itself is the server.
    for (const std::string address :
         {"evil.example", "bot@localhost/x", "", "localhost.evil.example", "localhost", "LocalHost/resource"}) {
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
    defaults->set(PropertyValue(std::string("backend.localhost")), key);
    EXPECT_EQ(ServiceAddressBook::recall("localhost"), "");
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
