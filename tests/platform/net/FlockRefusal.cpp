/*
 * Makes flock fail on demand: __wrap_flock asks refuses(), which checks the one process-wide
 * Refusal, and either returns -1 with errno set or calls __real_flock. A FlockRefusal fills that
 * state when built and clears it when destroyed, so two alive at once would overwrite each other.
 * The mutex guards it because flock may be called from other threads.
 */
#include "FlockRefusal.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace {

struct Refusal {
    bool active = false;
    int error = 0;
    std::optional<int> left;
    std::string namePart;
    int refused = 0;
};

std::mutex refusalMutex;
Refusal refusal;

// Gives an empty string when the link cannot be read, so a call checked against a namePart then
// goes through.
std::string pathOf(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char buffer[4096];
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// Whether this call is refused, and with what error.
bool refuses(int fd, int& error) {
    std::lock_guard lock(refusalMutex);
    if (!refusal.active || (refusal.left && *refusal.left <= 0)) return false;
    if (!refusal.namePart.empty() && pathOf(fd).find(refusal.namePart) == std::string::npos) return false;
    // Counted down only after the name matched, so calls on other files use up none of the
    // allowance.
    if (refusal.left) --*refusal.left;
    ++refusal.refused;
    error = refusal.error;
    return true;
}

}  // namespace

// The linker sends the program's calls of flock here (-Wl,--wrap=flock) and __real_flock to the
// C library's.
extern "C" int __real_flock(int fd, int operation);
extern "C" int __wrap_flock(int fd, int operation) {
    int error = 0;
    if (refuses(fd, error)) {
        errno = error;
        return -1;
    }
    return __real_flock(fd, operation);
}

namespace orvanta::testing {

FlockRefusal::FlockRefusal(int error, std::optional<int> times, std::string namePart) {
    std::lock_guard lock(refusalMutex);
    refusal = Refusal{true, error, times, std::move(namePart), 0};
}

FlockRefusal::~FlockRefusal() {
    std::lock_guard lock(refusalMutex);
    refusal = Refusal{};
}

int FlockRefusal::refused() const {
    std::lock_guard lock(refusalMutex);
    return refusal.refused;
}

}  // namespace orvanta::testing
