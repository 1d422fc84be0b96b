#pragma once

#include <optional>
#include <utility>

namespace orvanta {

// When a generic HTTP request is sent again.
struct QVHTTPRequestRetryModel {
    struct Range {
        int min = 0;
        int max = 0;
    };

    // HTTP status codes that cause a retry, both bounds included.
    std::optional<Range> retryTriggerErrorCode;
    // Whether an attempt that got no HTTP answer at all (a transport error) is retried.
    bool retryOnError = false;

    QVHTTPRequestRetryModel() = default;
    // An absent retryOnError means no retry on transport errors.
    QVHTTPRequestRetryModel(std::optional<bool> retryOnError, std::optional<Range> retryTriggerErrorCode)
        : retryTriggerErrorCode(retryTriggerErrorCode), retryOnError(retryOnError.value_or(false)) {}

    // Without a status code (a transport error): retryOnError. With one: true only inside
    // the trigger range.
    bool shouldRetry(std::optional<long> statusCode) const {
        if (!statusCode) return retryOnError;
        if (!retryTriggerErrorCode) return false;
        return *statusCode <= retryTriggerErrorCode->max && *statusCode >= retryTriggerErrorCode->min;
    }
};

}  // namespace orvanta
