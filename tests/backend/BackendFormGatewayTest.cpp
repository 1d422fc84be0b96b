/*
 * Follows a form invitation from its creation to its submission. The gateway issues an id and a
 * key, serves the page to whoever presents both, and closes the page once a submission is
 * recorded. Separate checks tie a submission to the dialog its form was issued for.
 */
#include "tools/backend/ApiError.h"
#include "tools/backend/FormGateway.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

using orvanta::backend::ApiError;
using orvanta::backend::FormGateway;

namespace {

TEST(BackendFormGatewayTest, APageOpensWithItsKeyUntilTheFormIsSubmitted) {
    FormGateway gateway;
    const auto invitation = gateway.invite("dialog-1", "Card <payment>");
    const auto other = gateway.invite("dialog-1", "Other");
    // Two forms of one dialog share neither id nor key, which the wrong-key check below relies on.
    EXPECT_NE(invitation.invitationId, other.invitationId);
    EXPECT_NE(invitation.otk, other.otk);
    const auto path = std::string(FormGateway::PathPrefix) + invitation.invitationId;
    EXPECT_EQ(FormGateway::pagePath(invitation), path + "?otk=" + invitation.otk);

    const auto page = gateway.page(path, invitation.otk);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.contentType, "text/html");
    EXPECT_NE(page.body.find("<title>Card &lt;payment&gt;</title>"), std::string::npos);
    // A key opens its own form alone: another form's valid key gets 401, as an empty one does,
    // while an unknown id gets 404 even with a real key.
    EXPECT_EQ(gateway.page(path, other.otk).status, 401);
    EXPECT_EQ(gateway.page(path, "").status, 401);
    EXPECT_EQ(gateway.page(std::string(FormGateway::PathPrefix) + "inv-none", invitation.otk).status, 404);

    gateway.submitted(invitation.invitationId, "sub-1");
    // A second submission does not replace the first: the listing still shows sub-1.
    gateway.submitted(invitation.invitationId, "sub-2");
    // The right key now gets 410, so a used form can be told from a wrong key.
    EXPECT_EQ(gateway.page(path, invitation.otk).status, 410);
    const auto forms = gateway.formsJson();
    // The submitted form stays listed beside the open one.
    ASSERT_EQ(forms.size(), 2u);
    for (const auto& form : forms) {
        EXPECT_FALSE(form.contains("otk"));
        if (form["invitationId"] == invitation.invitationId) {
            EXPECT_EQ(form["submissionId"], "sub-1");
        }
    }
}

TEST(BackendFormGatewayTest, ASubmissionMustNameAFormOfItsDialog) {
    FormGateway gateway;
    const auto invitation = gateway.invite("dialog-1", "");
    EXPECT_NO_THROW(gateway.checkSubmission("dialog-1", invitation.invitationId));
    // The invitation exists, but under dialog-1, so naming it from dialog-2 is refused like an
    // unknown id.
    EXPECT_THROW(gateway.checkSubmission("dialog-2", invitation.invitationId), ApiError);
    EXPECT_THROW(gateway.checkSubmission("dialog-1", "inv-none"), ApiError);

    const auto event = FormGateway::invitationEvent(invitation);
    EXPECT_EQ(event["contentType"], "forms/secure-invitation");
    // Comparing the whole object also proves that the key is not in the event.
    EXPECT_EQ(event["message"], (nlohmann::json{{"formId", invitation.formId},
                                                {"invitationId", invitation.invitationId},
                                                {"title", ""}}));
}

}  // namespace
