#include "tools/backend/ConsumerAccounts.h"

#include <openssl/rand.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace orvanta::backend {

namespace {

// Lower-case hex of bytes random bytes; empty when the generator fails.
std::string randomHex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(raw.size())) != 1) return {};
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : raw) {
        text += digits[c >> 4];
        text += digits[c & 0x0f];
    }
    return text;
}

// Writes text to file through a temporary file of mode 0600 and a rename.
bool writeAtomically(const std::filesystem::path& file, const std::string& text) {
    const std::filesystem::path temporary = file.string() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const bool ok = written == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || std::rename(temporary.c_str(), file.c_str()) != 0) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    return true;
}

// The component's name goes into a Lua string: only the characters of a domain name pass.
bool isDomainName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '-';
        if (!allowed) return false;
    }
    return true;
}

}  // namespace

ConsumerAccounts::ConsumerAccounts(std::filesystem::path folder, std::string componentName)
    : folder_(std::move(folder)), componentName_(std::move(componentName)) {}

std::string ConsumerAccounts::accountFile(const std::string& password) {
    return "return { [\"password\"] = \"" + password + "\"; };\n";
}

std::string ConsumerAccounts::rosterFile(const std::string& componentName) {
    return "return {\n  [false] = { [\"version\"] = 1; };\n  [\"" + componentName +
           "\"] = { [\"subscription\"] = \"from\"; [\"groups\"] = {}; };\n};\n";
}

std::optional<ConsumerAccounts::Account> ConsumerAccounts::issue(std::string& error) {
    if (!isDomainName(componentName_)) {
        error = "the component's name is not a domain name";
        return std::nullopt;
    }
    // Hex only: nothing in either text needs quoting in the server's files.
    Account account{"c" + randomHex(12), randomHex(24)};
    if (account.user.size() != 25 || account.password.empty()) {
        error = "no random bytes for an account";
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    std::error_code ec;
    std::filesystem::create_directories(folder_ / "accounts", ec);
    std::filesystem::create_directories(folder_ / "roster", ec);
    // The roster first: a login it lets through must already reach the component.
    if (!writeAtomically(folder_ / "roster" / (account.user + ".dat"), rosterFile(componentName_)) ||
        !writeAtomically(folder_ / "accounts" / (account.user + ".dat"), accountFile(account.password))) {
        error = "the account could not be written to " + folder_.string();
        return std::nullopt;
    }
    return account;
}

}  // namespace orvanta::backend
