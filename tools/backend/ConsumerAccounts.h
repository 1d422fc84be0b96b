#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace orvanta::backend {

// The consumers' XMPP accounts, one of its own for every discovery answer, so that no two
// consumers share a login or see each other's presence. Discovery names no consumer, so an
// account is not tied to one when it is made: the consumer logs in with its id as the resource,
// and the account's roster lets the back end's component receive the consumer's presence, which
// tells the component where that consumer is (ComponentConnection routes by it).
//
// Accounts are written into the XMPP server's own store for the domain (Prosody's internal
// storage: <folder>/accounts/<user>.dat and <folder>/roster/<user>.dat, mode 0600, replaced
// atomically), which the server reads at each login.
class ConsumerAccounts {
public:
    struct Account {
        std::string user;
        std::string password;
    };

    ConsumerAccounts(std::filesystem::path folder, std::string componentName);

    // A new account; nullopt with the reason in error when it cannot be written.
    std::optional<Account> issue(std::string& error);

    // Lua text of one account's password file and of its roster (the component subscribed to the
    // account's presence).
    static std::string accountFile(const std::string& password);
    static std::string rosterFile(const std::string& componentName);

private:
    std::filesystem::path folder_;
    std::string componentName_;
    std::mutex mutex_;
};

}  // namespace orvanta::backend
