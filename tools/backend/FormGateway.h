#pragma once

#include "tools/backend/ServiceRequest.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace orvanta::backend {

// The secure-form gateway: the forms the agent invites the consumer to fill in, each with its
// page under PathPrefix + invitation id, opened with a one-time key in the "otk" query. The
// page answers 200 with the form's title while the form waits, 401 for a wrong key, 410 once
// the form was submitted and 404 for an unknown invitation. Thread-safe.
class FormGateway {
public:
    static constexpr const char* PathPrefix = "/forms/";
    static constexpr std::size_t MaxForms = 10000;

    struct Invitation {
        std::string dialogId;
        std::string formId;
        std::string invitationId;
        std::string title;
        std::string otk;
        std::optional<std::string> submissionId;
    };

    // A new form for the dialog; its page is pagePath(invitation). Throws ApiError(429) when
    // there are too many.
    Invitation invite(const std::string& dialogId, const std::string& title);
    static std::string pagePath(const Invitation& invitation);
    // The ContentEvent that carries the invitation to the consumer.
    static nlohmann::json invitationEvent(const Invitation& invitation);

    // The page at path (below PathPrefix) for the key given.
    ServiceReply page(const std::string& path, const std::string& otk) const;

    // Throws ApiError(400) unless the dialog was invited to fill in the form.
    void checkSubmission(const std::string& dialogId, const std::string& invitationId) const;
    // The consumer's submission arrived; a repeated one keeps the first id.
    void submitted(const std::string& invitationId, const std::string& submissionId);

    // [{"dialogId", "formId", "invitationId", "title", "submissionId"?}], never a key.
    nlohmann::json formsJson() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Invitation> forms_;  // by invitation id
};

}  // namespace orvanta::backend
