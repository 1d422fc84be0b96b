#pragma once

#include "engine/forms/QVWKWebView.h"
#include "engine/forms/SecureFormManagerDelegate.h"
#include "engine/forms/SecureFormPageMessage.h"
#include "persistence/entities/QVFormEntity.h"
#include "persistence/stack/GeneralManagerProtocol.h"
#include "platform/foundation/Error.h"
#include "platform/ui/controls/ScrollViewDelegate.h"
#include "platform/ui/controls/WebView.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// The bridge between a secure form's page, shown in the manager's one web view, and the
// conversation. It is the view's script message handler ("onPCIMessage"), its navigation
// delegate and its scroll view's delegate, and keeps the open forms by the address their page
// was opened with. A page reports that it was viewed, failed or was submitted; each event sets
// the form's state, is published to the conversation, and a submission becomes the consumer's
// message. Only the form page itself is listened to: messages from the main frame at the https
// origin of the opened address; navigations anywhere else are cancelled. Main queue only.
class SecureFormManager final : public GeneralManagerProtocol,
                                public platform::ui::WebViewDelegate,
                                public platform::ui::WebScriptMessageHandler,
                                public platform::ui::ScrollViewDelegate,
                                public std::enable_shared_from_this<SecureFormManager> {
    struct Token {};

public:
    using PciGwConstants = SecureFormPageMessage::PciGwConstants;
    using Form = std::shared_ptr<QVFormEntity>;
    using Error = platform::foundation::Error;

    // The name under which the manager receives the page's messages.
    struct JSEvents {
        static constexpr const char* onPCIMessage = "onPCIMessage";
    };

    // Error domain and codes of the form's failures.
    static constexpr const char* errorDomain = "SecureFormManager";
    static constexpr long pageAnswerFailedCode = 400;
    static constexpr long pageErrorCode = 408;
    static constexpr long closedConversationCode = 515;

    // Made on first use, on the main queue (it makes a web view); never released.
    static SecureFormManager& instance();
    explicit SecureFormManager(Token);

    std::weak_ptr<SecureFormManagerDelegate> delegate;

    // Nothing is cleared on the library's reset: open forms live with their page.
    void clearManager() override {}
    // Forgets the open forms and the delegate and gives the manager a fresh web view (tests only).
    void resetForTesting();

    std::shared_ptr<QVWKWebView> webView() const { return webView_; }

    // Registers the form as open under its page address and loads the page into the web view:
    // the form's url, the view's rootURL and the map key are the same address. False (and
    // nothing changes) for an address that is not https with a host.
    bool openForm(const Form& form, const std::string& url);

    // Whether the web view shows the form's page now: it has an address, and it is the form's.
    bool hasSecureFormAlreadyLoadedInWebView(const QVFormEntity& form) const;
    // The stored form of an invitation; null when none has that id.
    Form getForm(const std::string& forInvitationID) const;

    // ---- the page's side (web view callbacks) ----
    void didReceiveScriptMessage(const platform::ui::WebScriptMessage& message) override;
    void decidePolicyForNavigationAction(platform::ui::WebView& webView, const platform::ui::NavigationAction& action,
                                         ActionDecisionHandler decisionHandler) override;
    // Always allows; an HTTP answer above 399 fails the open form with code 400.
    void decidePolicyForNavigationResponse(platform::ui::WebView& webView,
                                           const platform::ui::NavigationResponse& response,
                                           ResponseDecisionHandler decisionHandler) override;
    // The page cannot be zoomed.
    std::shared_ptr<platform::ui::View> viewForZooming(platform::ui::ScrollView&) override { return nullptr; }

    // ---- the form's events ----
    // Publishes an accept-status report of the form's invitation message with the status.
    // Neither callback runs when the form has no invitation message with a sequence.
    void publishSecureFormAcceptEvent(const Form& forForm, QVFormEntity::FormEventStatus status,
                                      std::function<void()> completion, std::function<void(const Error&)> failure);
    void secureFormViewed(const Form& form);
    void secureFormError(const Form& form, const Error& error);
    // Accepted only in an open conversation; otherwise the form fails with code 515 and keeps
    // its submission id, its place among the open forms and its messages.
    void secureFormSubmitted(const Form& form, const std::string& submissionID);

    // The open form under a page address (tests and the cell's owner).
    Form openFormFor(const std::string& url) const;

private:
    void makeWebView();
    // The form of the web view a callback came from; logs and gives null when there is none.
    Form formOfWebView(platform::ui::WebView& webView, std::optional<std::string>* rootURL = nullptr) const;

    std::map<std::string, Form> formsMap_;
    std::shared_ptr<QVWKWebView> webView_;
};

}  // namespace orvanta
