#pragma once

#include "foundation/constants/RawValue.h"

#include <cstdint>

namespace orvanta {

// Every error code the host's delegate receives (Error::code()), with where it comes from. The
// description (Error::LocalizedDescriptionKey, or "Message") says more; it never holds a
// message's text.
enum class MessagingErrorCode : std::int64_t {
    // MessagingObseleteVersion: the back end no longer supports this system version.
    unsupportedOSVersion = 101,
    // MessagingObseleteVersion: the back end no longer supports this library version.
    unsupportedSDKVersion = 102,
    // MessagingError: the brand's account configuration could not be fetched (the transport's
    // reason is the description).
    unableToRetrieveConfiguration = 103,
    // MessagingError, from Messaging::create, which then yields nothing: the library's resource
    // bundle cannot be used (MessagingHost::Environment::libraryResources). The description
    // names the folder looked in and whether it is missing, not a folder, or lacks a file (and
    // which); the ERROR log line says the same.
    resourceBundleUnusable = 5000,
    // MessagingError, from Messaging::create, which then yields nothing: the live session (of an
    // object, or of a screen kept after its object went) serves other consumer properties. The
    // store, the keychain and the session are the process's, so one consumer is served at a
    // time; the description names the live one's application, provider and domain and each of
    // them the creation asked differently. The reference id is no part of the consumer.
    otherConsumerAlive = 5001,
    // MessagingError: a brand's conversation cannot be followed, and nothing is tried again for
    // it. At once from Messaging::followConversation (which then yields nothing) and
    // showConversation (which then shows nothing) for a brand id the back end's requests cannot
    // carry: empty, or longer than Messaging::MaxReferenceIDBytes (256) bytes. Later, when the
    // back end refuses the brand's subscription with an answer that asking again would not
    // change (an HTTP status from 400 to 499 other than 408 and 429). The description says which.
    conversationRefused = 5002,
    // MessagingError, once, after a Messaging::create that goes on: the start found a store with
    // history that does not go with this installation, so the stored conversations and the
    // keychain were emptied and a new consumer starts. The description names the file at odds
    // and why: the library's settings (missing, a link to no file, or without the installation
    // flag), the keychain (its folder or file missing, no store password in it, or another
    // password than the store's), or the store (another consumer's than the settings name). Told
    // a turn after create returns, to the delegate set at that moment (one set with
    // Messaging::setDelegate in the same turn hears it, and one set later if none was); owed until
    // a delegate heard it, so a process that ends first is told at its next start.
    historyDropped = 5003,
    // MessagingError, from Messaging::create, which then yields nothing: the process cleaned
    // OpenSSL up (OPENSSL_cleanup), which cannot be set up again, and every connection of the
    // library needs it. The description says so. Told a turn after create returns, to the
    // delegate passed to it: a host that ends in the same turn never hears it.
    tlsLibraryCleanedUp = 5004,
    // MessagingError: a message was given up and will not be sent (it shows as failed), a text
    // MessagingConversation::send refused (it shows nothing: empty, or only white space, line
    // breaks and characters drawn as nothing such as U+200B, U+FEFF and U+FFFC, which the
    // screen's composer does not send either; nothing is stored or sent),
    // or a photo the user picked on the library's screen could not be used and was not sent (the
    // user is told in an alert; no row is made; the description says it was a photo). About a
    // brand's message, it reaches the objects that follow or show that brand only. Its user
    // information names the brand under "brandID" and, when the message has a row, the row's
    // MessagingMessage::eventID under "eventID".
    messageNotSent = 9990,
    // MessagingError, from Messaging::create, which then yields nothing: the encrypted store
    // could not be opened in the application container, or the library's settings could not be
    // written there (nothing is stored that a later start would no longer read).
    storeUnavailable = 9999,
};

inline std::int64_t rawValue(MessagingErrorCode code) { return static_cast<std::int64_t>(code); }

template <>
std::optional<MessagingErrorCode> fromRaw<MessagingErrorCode>(std::int64_t value);

}  // namespace orvanta
