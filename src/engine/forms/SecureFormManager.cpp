/*
 * Shows a secure form's page in one web view and turns what the page reports into form state,
 * published events and a consumer message. openForm writes the address into the form, the view and
 * the map; later callbacks get from the view's rootURL back to the form through that map. Script
 * messages are checked for origin, parsed, and sent by their state to the viewed, error or
 * submitted step, while a failed HTTP answer goes straight to the error step. The form's new state
 * is saved before anything is published. A stored submission takes the form out of the map.
 */
#include "engine/forms/SecureFormManager.h"

#include "engine/handler/ZEMConversationHandler.h"
#include "engine/manager/ZEMManager.h"
#include "foundation/constants/Fields.h"
#include "foundation/constants/QVLanguagesKeys.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/controls/ScrollView.h"
#include "platform/ui/controls/WebScriptMessage.h"
#include "protocol/responses/PublishEvent.h"
#include "session/support/DescriptionText.h"

#include <nlohmann/json.hpp>

namespace orvanta {

namespace {

using platform::ui::NavigationActionPolicy;
using platform::ui::NavigationResponsePolicy;
using platform::ui::SecurityOrigin;
using EventType = MessagingServiceEvent::MessagingServiceEventType;

// The origin a form page may speak from: the https origin of the address it was opened with.
std::optional<SecurityOrigin> formOrigin(const std::string& rootURL) {
    // Nothing for an address without an origin or with a scheme other than https: openForm then
    // refuses it, and the callbacks accept no message or navigation for it.
    auto origin = SecurityOrigin::of(rootURL);
    if (!origin || origin->protocol != "https") return std::nullopt;
    return origin;
}

// Form addresses carry their one-time keys in the query: log lines show them without it.
std::string printedURL(const std::string& url) { return DescriptionText::urlWithoutQuery(url); }

std::string printedResponse(const platform::ui::NavigationResponse& response) {
    return "{url: " + printedURL(response.url) +
           ", statusCode: " + (response.statusCode ? std::to_string(*response.statusCode) : std::string("nil")) +
           ", isForMainFrame: " + (response.isForMainFrame ? "true" : "false") + "}";
}

// The page's token stands for the submission; log lines name its length only.
std::string printedToken(const std::string& token) { return "(" + std::to_string(token.size()) + " bytes)"; }

std::string printedForm(const SecureFormManager::Form& form) { return form ? form->description() : "nil"; }

}  // namespace

SecureFormManager& SecureFormManager::instance() {
    // Held by a static shared_ptr so that the web view's weak delegate links can point at it.
    // Never destroyed: objects that go at exit may still use it.
    static const std::shared_ptr<SecureFormManager>& manager = *new std::shared_ptr<SecureFormManager>([] {
        auto made = std::make_shared<SecureFormManager>(Token{});
        // makeWebView calls shared_from_this, which needs a shared_ptr that already owns the
        // object, so the view cannot be made in the constructor.
        made->makeWebView();
        return made;
    }());
    return *manager;
}

// Public because make_shared has to call it; the private Token type reserves it for instance().
SecureFormManager::SecureFormManager(Token) {}

void SecureFormManager::makeWebView() {
    platform::dispatch::assertMain();
    auto view = std::make_shared<QVWKWebView>();
    view->addScriptMessageHandler(shared_from_this(), JSEvents::onPCIMessage);
    // Both delegate links are weak, while the script handler above is passed as a shared_ptr; that
    // is why only the handler is removed by hand before a view is dropped.
    view->delegate = weak_from_this();
    view->scrollView()->delegate = weak_from_this();
    webView_ = std::move(view);
}

void SecureFormManager::resetForTesting() {
    platform::dispatch::assertMain();
    formsMap_.clear();
    delegate.reset();
    // The old view held the manager as its handler; letting go of it breaks that cycle.
    if (webView_) webView_->removeScriptMessageHandler(JSEvents::onPCIMessage);
    // Comes after the removal, as it overwrites webView_ and the old view could then no longer be
    // reached from here.
    makeWebView();
}

bool SecureFormManager::openForm(const Form& form, const std::string& url) {
    platform::dispatch::assertMain();
    // All checks stand before the first write, so a refusal leaves the form that is open now
    // untouched.
    if (!form || !formOrigin(url) || !webView_) return false;
    form->url = url;
    // Must be set before the load: the navigation callback compares targets with rootURL, and
    // without it would cancel the form's own first page.
    webView_->rootURL = url;
    // Opening the same address again replaces the form kept under it; forms under other addresses
    // stay in the map.
    formsMap_[url] = form;
    webView_->loadRequest({url, 60.0});
    return true;
}

SecureFormManager::Form SecureFormManager::openFormFor(const std::string& url) const {
    const auto found = formsMap_.find(url);
    return found == formsMap_.end() ? nullptr : found->second;
}

// Compares the view's current address, not rootURL, and as exact text: it turns false once the
// page has moved on, even within the same site.
bool SecureFormManager::hasSecureFormAlreadyLoadedInWebView(const QVFormEntity& form) const {
    if (!form.url || !webView_) return false;
    const auto& current = webView_->url();
    return current && *current == *form.url;
}

// Searches the stored forms rather than formsMap_, so the form it returns need not be open in the
// view.
SecureFormManager::Form SecureFormManager::getForm(const std::string& forInvitationID) const {
    return QVFormEntity::formWithInvitationID(forInvitationID);
}

// Goes by rootURL, not by the current address, so a page that has moved from one path to another
// still leads to its form. Null when the view is of another class, has had no form opened in it,
// or its form has left the map after a submission. The rootURL argument, if given, is filled even
// when the map lookup then fails.
SecureFormManager::Form SecureFormManager::formOfWebView(platform::ui::WebView& webView,
                                                         std::optional<std::string>* rootURL) const {
    const auto* view = dynamic_cast<QVWKWebView*>(&webView);
    if (!view || !view->rootURL) {
        QVLOG_INFO("Failed to get webview url");
        return nullptr;
    }
    if (rootURL) *rootURL = view->rootURL;
    const auto found = formsMap_.find(*view->rootURL);
    if (found == formsMap_.end()) {
        QVLOG_INFO("Failed to find form for url: " + printedURL(*view->rootURL));
        return nullptr;
    }
    return found->second;
}

void SecureFormManager::didReceiveScriptMessage(const platform::ui::WebScriptMessage& message) {
    platform::dispatch::assertMain();
    QVLOG_DEBUG("PCI JS Event. Message Name: " + message.name +
                ", Message Body: " + SecureFormPageMessage::printed(message.body));
    // Holds the view alive for the rest of the call, as formView below is only a raw pointer into
    // it. A view that is already gone gives null here and ends at the next check.
    const auto view = message.webView.lock();
    const auto* formView = std::dynamic_pointer_cast<QVWKWebView>(view).get();
    if (!formView || !formView->rootURL) {
        QVLOG_INFO("Failed to get webview url");
        return;
    }
    // Only the form page itself speaks for the form: not a frame inside it, not another site.
    const auto allowed = formOrigin(*formView->rootURL);
    // The comparison is with the origin of the opened address, so a page that moved to another
    // path of its site is still heard, while a frame inside it is not, even from the same origin.
    if (!message.frameInfo.isMainFrame || !allowed || message.frameInfo.securityOrigin != *allowed) {
        QVLOG_INFO("Ignored a secure form message that is not from the form page's main frame");
        return;
    }
    const auto form = formOfWebView(*view);
    if (!form) return;
    const auto body = SecureFormPageMessage::read(message.body);
    if (!body) {
        QVLOG_INFO("Failed to get message body from message: " + SecureFormPageMessage::printed(message.body));
        return;
    }
    // States are matched exactly. An unknown state, or a submit without a token, leaves the form
    // as it is.
    if (body->state == PciGwConstants::viewed) {
        secureFormViewed(form);
    } else if (body->state == PciGwConstants::error) {
        // A page that gives no reason gets the fixed text. The code is 408, so the delegate hears
        // isNotExpired as true.
        secureFormError(form, Utils::createError(errorDomain, pageErrorCode,
                                                 body->errorReason.value_or("error in viewing secure form")));
    } else if (body->state == PciGwConstants::submit) {
        if (body->token) secureFormSubmitted(form, *body->token);
    }
}

// Path and query may differ from the opened address, but the whole origin must match. A view of
// another class, or one without a rootURL, has every navigation cancelled. The decision handler is
// called once on either path.
void SecureFormManager::decidePolicyForNavigationAction(platform::ui::WebView& webView,
                                                        const platform::ui::NavigationAction& action,
                                                        ActionDecisionHandler decisionHandler) {
    platform::dispatch::assertMain();
    const auto* view = dynamic_cast<QVWKWebView*>(&webView);
    const auto allowed = view && view->rootURL ? formOrigin(*view->rootURL) : std::nullopt;
    const auto target = SecurityOrigin::of(action.request.url);
    if (allowed && target && *target == *allowed) {
        decisionHandler(NavigationActionPolicy::allow);
        return;
    }
    QVLOG_INFO("Cancelled a secure form navigation away from the form's site: " + printedURL(action.request.url));
    decisionHandler(NavigationActionPolicy::cancel);
}

void SecureFormManager::decidePolicyForNavigationResponse(platform::ui::WebView& webView,
                                                          const platform::ui::NavigationResponse& response,
                                                          ResponseDecisionHandler decisionHandler) {
    platform::dispatch::assertMain();
    QVLOG_DEBUG("PCI Redirect Event: " + printedResponse(response));
    // The limit is exclusive: 399 passes, 400 fails the form. An answer without a status code, or
    // for a view with no open form, changes nothing.
    if (const auto form = formOfWebView(webView); form && response.statusCode && *response.statusCode > 399) {
        // This code is the one that secureFormError turns into isNotExpired = false.
        secureFormError(form, Utils::createError(errorDomain, pageAnswerFailedCode,
                                                 "Error in form submission (OTK expired?)"));
    }
    decisionHandler(NavigationResponsePolicy::allow);
}

void SecureFormManager::publishSecureFormAcceptEvent(const Form& forForm, QVFormEntity::FormEventStatus status,
                                                     std::function<void()> completion,
                                                     std::function<void(const Error&)> failure) {
    // The first owner message is taken as the invitation. A null form gives an empty list, so it
    // ends at the same missing-sequence return as a form without messages.
    const auto messages = forForm ? forForm->ownerMessages() : std::vector<std::shared_ptr<QVMessageEntity>>{};
    const auto invitation = messages.empty() ? nullptr : messages.front();
    const auto sequence = invitation ? invitation->sequence() : std::nullopt;
    if (!sequence) {
        QVLOG_INFO("Can't publish secure form event without message sequence");
        return;
    }
    // The sequence goes out as a list even for one message: sequence 7 becomes a list holding just
    // 7, next to the raw text of the status.
    nlohmann::json event{{Fields::SEQUENCE_LIST, nlohmann::json::array({*sequence})},
                         {Fields::STATUS, std::string(rawValue(status))}};
    auto& handler = ZEMConversationHandler::instance();
    handler.publishMessagingEvent(
        invitation->ownerConversation(), EventType::AcceptStatusEvent, std::move(event), std::nullopt,
        handler.localUserID(),
        [completion = std::move(completion)](const PublishEvent& response) {
            QVLOG_DEBUG("Secure form publish event finished with response: " + response.responseDescription());
            if (completion) completion();
        },
        [failure = std::move(failure)](const Error& error) {
            QVLOG_DEBUG("Secure form publish event failed with error: " + error.localizedDescription());
            if (failure) failure(error);
        });
}

void SecureFormManager::secureFormViewed(const Form& form) {
    platform::dispatch::assertMain();
    if (!form) return;
    // Stored before the publish, so the form counts as viewed even if the event fails or there is
    // no invitation to report on.
    form->setState(QVFormEntity::FormState::viewed);
    ManagedObjectAdditions::saveContext(form);
    QVLOG_DEBUG("Secure form viewed: " + printedForm(form));
    // The callbacks copy only the id, so waiting for the answer does not keep the form alive.
    const auto formID = form->formID();
    publishSecureFormAcceptEvent(
        form, QVFormEntity::FormEventStatus::viewed,
        [formID] { QVLOG_DEBUG("Form " + formID + " publish event 'viewd' sent"); },
        [formID](const Error& error) {
            QVLOG_DEBUG("Form " + formID + " publish event 'viewd' failed with error: " + DescriptionText::error(error));
        });
}

void SecureFormManager::secureFormError(const Form& form, const Error& error) {
    platform::dispatch::assertMain();
    if (!form) return;
    form->setState(QVFormEntity::FormState::error);
    ManagedObjectAdditions::saveContext(form);
    QVLOG_DEBUG("Secure form error: " + DescriptionText::error(error) + ", \nform: " + printedForm(form));
    const auto formID = form->formID();
    publishSecureFormAcceptEvent(
        form, QVFormEntity::FormEventStatus::error,
        [formID] { QVLOG_DEBUG("Form " + formID + " publish event 'error' sent"); },
        [formID](const Error& failure) {
            QVLOG_DEBUG("Form " + formID + " publish event 'error' failed with error: " + DescriptionText::error(failure));
        });
    // The delegate is told without waiting for the publish result, and gets the form's own error,
    // not a publish failure. The flag is false for code 400 only; 408 and 515 give true.
    if (auto told = delegate.lock()) told->secureFormDidFail(form, error, error.code() != pageAnswerFailedCode);
}

void SecureFormManager::secureFormSubmitted(const Form& form, const std::string& submissionID) {
    platform::dispatch::assertMain();
    if (!form) return;
    const auto conversation = form->ownerConversation();
    // Checked before the token is stored. The refusal takes the full error path: state error, an
    // error event, and the delegate told with isNotExpired true, since 515 is not 400.
    if (!conversation || !conversation->isOpen()) {
        secureFormError(form, Utils::createError(errorDomain, closedConversationCode,
                                                 "Failed to submit form for closed conversation: " +
                                                     (conversation ? conversation->description() : std::string("nil"))));
        return;
    }
    form->setSubmissionID(submissionID);
    form->setState(QVFormEntity::FormState::submitted);
    ManagedObjectAdditions::saveContext(form);

    // A form without a title puts an empty text into the localized format.
    const auto text = LanguagesManager::localizedFormat(QVLanguagesKeys::secureFormConsumerSubmissionMessage,
                                                        {form->title().value_or("")});
    const auto message =
        ZEMManager::instance().createTextMessage(conversation, text, std::nullopt, QVMessageEntity::MessageType::user);
    // createTextMessage takes no form, so it is attached afterwards and needs a save of its own.
    // Both come before publishMessage, so that the message handed over already carries its form.
    message->setForm(form);
    ManagedObjectAdditions::saveContext(message);
    QVLOG_DEBUG("Secure form submitted with UDID: " + printedToken(submissionID));

    auto& handler = ZEMConversationHandler::instance();
    const auto formID = form->formID();
    // Made here so that the callbacks capture the printed length and not the token itself.
    const auto shownID = printedToken(submissionID);
    handler.publishMessage(
        message->ownerConversation(), message, handler.localUserID(),
        [formID, shownID] { QVLOG_INFO("Form " + formID + " submitted sucessfully with submissionID: " + shownID); },
        [formID, shownID](const Error& error) {
            QVLOG_INFO("Form " + formID + " submission failed with submissionID: " + shownID +
                       ", error: " + DescriptionText::error(error));
        });

    // Reports that the submission was stored and handed over, not that it arrived: a publish
    // failure that comes later is only logged.
    if (auto told = delegate.lock()) told->secureFormDidSubmit(form);
    // The key is the view's rootURL, the address the form was opened under. Once the entry is
    // gone, a second submit from the same page finds no form and is dropped.
    if (webView_ && webView_->rootURL) formsMap_.erase(*webView_->rootURL);
}

}  // namespace orvanta
