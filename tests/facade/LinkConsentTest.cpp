// What a tap on the shown conversation leads to: a web page opens at once; any other address an
// agent supplies (a card's button or picture, a link in a message's text) opens only once the
// host's delegate has been asked and agreed. The phone sheet's choices are the user's own
// confirmation: the one chosen opens at once, whatever the host says.
#include "facade/FacadeFixture.h"

#include "content/cells/RemoteMessageStructuredContentContainerCell.h"
#include "content/model/StructuredContentButtonItem.h"
#include "content/model/StructuredContentClick.h"
#include "content/model/StructuredContentImageItem.h"
#include "content/model/StructuredContentItemContainer.h"
#include "content/model/StructuredContentLayoutItem.h"
#include "content/model/StructuredContentLinkAction.h"
#include "content/model/StructuredContentTextItem.h"
#include "content/views/StructuredContentButton.h"
#include "foundation/localization/LanguagesManager.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/queries/BrandQuery.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controls/AttributedLabel.h"
#include "platform/ui/lists/TableView.h"
#include "cells/RemoteMessageTableViewCell.h"
#include "screens/conversation/ConversationViewController.h"

#include <string>
#include <vector>

namespace orvanta::testing {
namespace {

using platform::ui::AlertController;
using platform::ui::AttributedLabel;

// A host that answers the library's question about a link at once, and keeps what it was asked.
class ConsentHost : public MessagingDelegate {
public:
    void shouldOpenLink(const std::string& url, std::function<void(bool open)> decision) override {
        asked.push_back(url);
        decision(agree);
    }
    bool agree = false;
    std::vector<std::string> asked;
};

enum class HostAnswer { absent, refusing, agreeing };
const char* hostName(HostAnswer host) {
    switch (host) {
    case HostAnswer::absent: return "no host delegate";
    case HostAnswer::refusing: return "the host refuses";
    case HostAnswer::agreeing: return "the host agrees";
    }
    return "";
}

enum class TapRoad { cardButton, cardPicture, textLink, textPhoneNumber };
const char* roadName(TapRoad road) {
    switch (road) {
    case TapRoad::cardButton: return "card button";
    case TapRoad::cardPicture: return "card picture";
    case TapRoad::textLink: return "link in a message's text";
    case TapRoad::textPhoneNumber: return "phone number in a message's text";
    }
    return "";
}

class LinkConsentTest : public FacadeTest {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        hostRoot->view()->setFrame({0, 0, 320, 1200});
        messaging = create();
        ASSERT_NE(messaging, nullptr);
        StructuredContentItemContainer::registerArchiveClasses();
    }

    // A brand of its own whose conversation holds the agent's text, then a card with a button
    // and a picture that both lead to uri.
    void store(const std::string& uri) {
        brand = "brand-" + std::to_string(++brands);
        auto conversation = BrandQuery(brand).createNewConversation();
        auto agent = UserManager::instance().getDefaultUserFromDB("agent-1", QVUserEntity::UserType::Agent);
        const auto message = [&](std::int64_t sequence) {
            auto made = DataManager::instance().createObject<QVMessageEntity>(true);
            made->setTimestamp(platform::foundation::Date(clock->now() - 60 + static_cast<double>(sequence)));
            made->setContentType(std::string("text/plain"));
            made->setMessageType(QVMessageEntity::MessageType::remoteUser);
            made->setOwnerConversation(conversation);
            made->setOwnerUser(agent);
            made->setSequence(sequence);
            made->setStatus(QVMessageEntity::MessageStatus::read);
            return made;
        };
        message(1)->setContent(std::string("Call us or follow the link"));
        auto card = message(2);
        card->setMessageType(std::string(RemoteMessageStructuredContentContainerCell::reuseIdentifier));
        const auto click = [&uri] {
            return std::make_shared<StructuredContentClick>(
                std::vector<nlohmann::json>{},
                std::vector<std::shared_ptr<StructuredContentAction>>{
                    std::make_shared<StructuredContentLinkAction>(uri, std::nullopt)});
        };
        std::vector<std::shared_ptr<StructuredContentItem>> items{
            std::make_shared<StructuredContentTextItem>("Our offer", std::nullopt, std::nullopt, nullptr),
            std::make_shared<StructuredContentButtonItem>(std::string("Open"), std::nullopt, std::nullopt, click()),
            std::make_shared<StructuredContentImageItem>("http://127.0.0.1:1/offer.png", std::nullopt, std::nullopt,
                                                         click())};
        card->setStructuredContentItemContainer(std::make_shared<StructuredContentItemContainer>(
            std::make_shared<StructuredContentLayoutItem>(StructuredContentItemType::vertical, std::move(items))));
        DataManager::instance().saveContext();
    }

    std::shared_ptr<ConversationViewController> show() {
        messaging->showConversation(brand, "Brand", std::nullopt, hostRoot);
        runUntilIdle();
        advance(0.5);
        for (const auto& child : hostRoot->children())
            if (auto screen = std::dynamic_pointer_cast<ConversationViewController>(child)) return screen;
        return nullptr;
    }

    void hide() {
        messaging->hideConversation(brand);
        runUntilIdle();
        advance(1.0);
    }

    template <class T>
    static std::vector<std::shared_ptr<T>> viewsOf(const platform::ui::View& root) {
        std::vector<std::shared_ptr<T>> out;
        for (const auto& view : root.descendants(
                 [](const platform::ui::View& candidate) { return dynamic_cast<const T*>(&candidate) != nullptr; }))
            out.push_back(std::dynamic_pointer_cast<T>(view));
        return out;
    }

    // Taps what the road names, as a person on the shown screen does.
    static void press(ConversationViewController& screen, TapRoad road, const std::string& uri) {
        for (const auto& cell : screen.tableView()->visibleCells()) {
            if (road == TapRoad::cardButton || road == TapRoad::cardPicture) {
                if (!std::dynamic_pointer_cast<RemoteMessageStructuredContentContainerCell>(cell)) continue;
                const auto pressable = viewsOf<StructuredContentButton>(*cell);
                ASSERT_EQ(pressable.size(), 2u) << "the button and the picture";
                ASSERT_TRUE(pressable[road == TapRoad::cardButton ? 0 : 1]->simulateTap());
                return;
            }
            const auto row = std::dynamic_pointer_cast<RemoteMessageTableViewCell>(cell);
            if (!row || std::dynamic_pointer_cast<RemoteMessageStructuredContentContainerCell>(cell)) continue;
            const auto text = row->label.lock();
            ASSERT_TRUE(text);
            using Link = AttributedLabel::Link;
            text->selectLink(
                Link{{0, 4}, road == TapRoad::textPhoneNumber ? Link::Kind::phoneNumber : Link::Kind::url, uri});
            return;
        }
        FAIL() << "no row for " << roadName(road);
    }

    std::string brand;
    int brands = 0;
};

// A table over schemes, roads and hosts: web pages and the phone sheet's choices open without
// asking; every other address only when the host agreed to it. A phone number or a "tel" link
// offers the sheet (a call, a message, FaceTime); a mail link the library's own composer. A
// scheme is recognised in any case.
TEST_F(LinkConsentTest, NonWebAddressesAskTheHostExceptThePhoneSheetsChoices) {
    struct Case {
        std::string uri;
        std::vector<TapRoad> roads;
        int choice;              // the phone sheet's action picked; 0: no sheet
        std::string opened;      // what opens once allowed; empty: nothing ever does
        bool web = false;        // opens without asking
    };
    const std::vector<TapRoad> everyLinkRoad{TapRoad::cardButton, TapRoad::cardPicture, TapRoad::textLink};
    const std::string number = "+15550100";
    const std::vector<Case> cases{
        {"tel:" + number, everyLinkRoad, 1, "tel:" + number},
        {"tel:" + number, everyLinkRoad, 2, "sms:" + number},
        {"tel:" + number, everyLinkRoad, 3, "facetime:" + number},
        {"+1 555 0100", {TapRoad::textPhoneNumber}, 1, "tel:" + number},
        {"+1 555 0100", {TapRoad::textPhoneNumber}, 2, "sms:" + number},
        {"+1 555 0100", {TapRoad::textPhoneNumber}, 3, "facetime:" + number},
        {"TEL:" + number, everyLinkRoad, 1, "tel:" + number},
        {"Tel:" + number, everyLinkRoad, 2, "sms:" + number},
        {"sms:" + number, everyLinkRoad, 0, "sms:" + number},
        {"facetime:" + number, everyLinkRoad, 0, "facetime:" + number},
        {"facetime-audio:" + number, everyLinkRoad, 0, "facetime-audio:" + number},
        // A mail link goes to the library's own composer; the system is never asked to open it.
        {"mailto:help@shop.example", everyLinkRoad, 0, ""},
        {"MAILTO:help@shop.example", everyLinkRoad, 0, ""},
        {"myapp://order/7", everyLinkRoad, 0, "myapp://order/7"},
        {"intent://scan/#Intent;scheme=zxing;end", everyLinkRoad, 0, "intent://scan/#Intent;scheme=zxing;end"},
        {"javascript:alert(1)", everyLinkRoad, 0, "javascript:alert(1)"},
        {"file:///etc/passwd", everyLinkRoad, 0, "file:///etc/passwd"},
        {"https://shop.example/gold", everyLinkRoad, 0, "https://shop.example/gold", true},
    };
    auto& application = platform::ui::Application::shared();
    for (const HostAnswer host : {HostAnswer::absent, HostAnswer::refusing, HostAnswer::agreeing}) {
        const auto consent = std::make_shared<ConsentHost>();
        consent->agree = host == HostAnswer::agreeing;
        messaging->setDelegate(host == HostAnswer::absent ? std::weak_ptr<MessagingDelegate>() : consent);
        for (const auto& c : cases) {
            store(c.uri);
            auto screen = show();
            ASSERT_NE(screen, nullptr);
            for (const TapRoad road : c.roads) {
                SCOPED_TRACE(std::string(hostName(host)) + ", " + roadName(road) + ": " + c.uri + " choice " +
                             std::to_string(c.choice));
                consent->asked.clear();
                const auto before = application.openedURLs().size();
                press(*screen, road, c.uri);
                runUntilIdle();
                advance(1.0);
                // The screen sits in the host's controller, which presents what the screen offers.
                auto alert = std::dynamic_pointer_cast<AlertController>(hostRoot->presentedViewController());
                if (c.opened.empty()) {
                    // The mail road; this machine has no mail account.
                    ASSERT_TRUE(alert) << "the mail notice";
                    EXPECT_EQ(alert->title(), LanguagesManager::localizedStringForKey(QVLanguagesKeys::cantSendMail));
                }
                if (c.choice) {
                    ASSERT_TRUE(alert) << "the phone sheet";
                    ASSERT_EQ(alert->actions().size(), 4u);
                    ASSERT_TRUE(alert->tapAction(static_cast<std::size_t>(c.choice)));
                    runUntilIdle();
                    advance(1.0);
                }
                if (hostRoot->presentedViewController()) {
                    hostRoot->dismiss(false);
                    runUntilIdle();
                }
                const std::vector<std::string> opened(application.openedURLs().begin() + static_cast<std::ptrdiff_t>(before),
                                                      application.openedURLs().end());
                const bool sheet = c.choice != 0;
                const bool allowed = c.web || sheet || host == HostAnswer::agreeing;
                EXPECT_EQ(opened, allowed && !c.opened.empty() ? std::vector<std::string>{c.opened}
                                                               : std::vector<std::string>{});
                const bool asks = !c.web && !sheet && !c.opened.empty() && host != HostAnswer::absent;
                EXPECT_EQ(consent->asked, asks ? std::vector<std::string>{c.opened} : std::vector<std::string>{});
            }
            hide();
        }
    }
}

}  // namespace
}  // namespace orvanta::testing
