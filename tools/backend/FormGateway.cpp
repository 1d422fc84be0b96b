/*
 * Keeps the invited forms in one map by invitation id, under a mutex, and serves their pages. A
 * form starts with invite, which draws its ids and one-time key; pagePath and invitationEvent then
 * turn the returned copy into a link and an event. The page opens with that key until submitted
 * stores a submission id, after which it answers 410. checkSubmission changes nothing, so a caller
 * has to run it before submitted to tie the form to its dialog.
 */
#include "tools/backend/FormGateway.h"

#include "tools/backend/ApiError.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace orvanta::backend {

namespace {

// Two digits come out for each byte, so randomHex(8) gives 16 characters and randomHex(16) gives
// 32. It throws when OpenSSL has no random bytes, so a form never gets a predictable key.
std::string randomHex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(raw.size())) != 1) {
        throw ApiError(500, "no random bytes for a form");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : raw) {
        // The high four bits come first: byte 0xaf becomes "af".
        text += digits[c >> 4];
        text += digits[c & 0x0f];
    }
    return text;
}

// The title is caller's text placed inside the page, so markup characters must become entities.
// The ampersand produced by one replacement is not escaped again, because only the input is
// scanned.
std::string escapedHtml(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

bool sameKey(const std::string& a, const std::string& b) {
    // The sizes must be compared first, since CRYPTO_memcmp reads the same number of bytes from
    // both. Its time does not depend on where the keys differ, unlike that of ==.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

ServiceReply text(int status, std::string body) { return ServiceReply{status, std::move(body), "text/plain"}; }

}  // namespace

FormGateway::Invitation FormGateway::invite(const std::string& dialogId, const std::string& title) {
    Invitation invitation{dialogId, "form-" + randomHex(8), "inv-" + randomHex(8), title, randomHex(16), std::nullopt};
    std::lock_guard lock(mutex_);
    // Submitted forms stay in the map, so they count towards MaxForms too.
    if (forms_.size() >= MaxForms) throw ApiError(429, "too many forms");
    forms_[invitation.invitationId] = invitation;
    return invitation;
}

std::string FormGateway::pagePath(const Invitation& invitation) {
    return std::string(PathPrefix) + invitation.invitationId + "?otk=" + invitation.otk;
}

nlohmann::json FormGateway::invitationEvent(const Invitation& invitation) {
    return nlohmann::json{{"type", "ContentEvent"},
                          {"contentType", "forms/secure-invitation"},
                          {"message",
                           {{"formId", invitation.formId},
                            {"invitationId", invitation.invitationId},
                            {"title", invitation.title}}}};
}

ServiceReply FormGateway::page(const std::string& path, const std::string& otk) const {
    const std::string prefix = PathPrefix;
    if (path.rfind(prefix, 0) != 0) return text(404, "no such form");
    const auto invitationId = path.substr(prefix.size());
    std::lock_guard lock(mutex_);
    const auto found = forms_.find(invitationId);
    if (found == forms_.end()) return text(404, "no such form");
    // The key is checked before the submission, so a caller with a wrong key gets 401 and does not
    // learn that the form was submitted.
    if (!sameKey(found->second.otk, otk)) return text(401, "the form's key is wrong");
    if (found->second.submissionId) return text(410, "the form was submitted");
    return ServiceReply{200,
                        "<!DOCTYPE html><html><head><title>" + escapedHtml(found->second.title) +
                            "</title></head><body><form id=\"card\"></form></body></html>",
                        "text/html"};
}

void FormGateway::checkSubmission(const std::string& dialogId, const std::string& invitationId) const {
    std::lock_guard lock(mutex_);
    const auto found = forms_.find(invitationId);
    // An unknown invitation and one that belongs to another dialog give the same refusal.
    if (found == forms_.end() || found->second.dialogId != dialogId) {
        throw ApiError(400, "body.event.message.invitationId names no form of dialog " + dialogId);
    }
}

void FormGateway::submitted(const std::string& invitationId, const std::string& submissionId) {
    std::lock_guard lock(mutex_);
    const auto found = forms_.find(invitationId);
    // An unknown invitation is ignored here without an error.
    if (found != forms_.end() && !found->second.submissionId) found->second.submissionId = submissionId;
}

nlohmann::json FormGateway::formsJson() const {
    std::lock_guard lock(mutex_);
    auto list = nlohmann::json::array();
    // The order is that of the random invitation ids, not the order in which the forms were made.
    for (const auto& [id, form] : forms_) {
        nlohmann::json entry{{"dialogId", form.dialogId}, {"formId", form.formId}, {"invitationId", id},
                             {"title", form.title}};
        if (form.submissionId) entry["submissionId"] = *form.submissionId;
        list.push_back(std::move(entry));
    }
    return list;
}

}  // namespace orvanta::backend
