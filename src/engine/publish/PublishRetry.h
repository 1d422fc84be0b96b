#pragma once

#include "platform/foundation/Error.h"

namespace orvanta {

// When a content event goes to the back end again after its request failed in the transport. The
// back end keeps one copy per event id, so a request whose answer was cut or lost, or that never
// got through (a reset or refused connection), is repeated with the same event id, and so is one
// answered 408 (the back end's own time-out). Another answer of the back end, a refusal included,
// is final, unless an earlier try of the event may have reached it: the refusal then says nothing
// of that try, and the event is tried again. The event waits for the back end's answer, its
// resends included, at most the send time-out from the moment it first left.
class PublishRetry {
public:
    // Seconds an event waits for the back end's answer from the moment it first left.
    static constexpr double SendTimeout = 60.0;

    // The longest wait between two tries; past the send time-out, a text that must still go is
    // tried again on it.
    static constexpr double LongestBackOff = 8.0;
    // Seconds a text whose echo came while its request was on the wire waits for its answer
    // before its send ends as held.
    static constexpr double AnswerAfterEcho = 1.0;

    // The answer was cut or lost, or the connection was reset or refused.
    static bool isTransportFailure(const platform::foundation::Error& error);
    // The request left and its answer was lost, cut or never came (a time-out, or the library's
    // stop, after it left): the back end may hold the event. Told by the transport, which knows
    // whether any of the request was sent; a refused or unreachable connection, a TLS handshake
    // closed, reset or refused, a refused certificate and every answer of the back end (a 408
    // included) sent nothing it keeps.
    static bool mayHaveLanded(const platform::foundation::Error& error);
    // The back end answered 408: it did not take the request in time, and keeps nothing of it.
    static bool isRequestTimeout(const platform::foundation::Error& error);
    // An answer of the back end with an error status.
    static bool isRefusal(const platform::foundation::Error& error);
    // The request's time-out (the send time-out's share of it) passed unanswered.
    static bool isTimedOut(const platform::foundation::Error& error);
    // The library's own stop ended the request unanswered.
    static bool isStopped(const platform::foundation::Error& error);
    // Seconds before resend n (1, 2, ...): 0.5, doubling, at most 8.
    static double backOffBefore(int resend);
};

}  // namespace orvanta
