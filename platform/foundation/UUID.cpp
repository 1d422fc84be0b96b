#include "platform/foundation/UUID.h"

#include "platform/foundation/HexDigit.h"

#include <pthread.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace platform::foundation {

namespace {

void fillRandom(std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::getrandom(out + done, size - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // No random source means identifiers could collide: not a state to carry on in.
            std::fputs("platform::foundation::UUID: getrandom failed\n", stderr);
            std::abort();
        }
        done += static_cast<std::size_t>(got);
    }
}

// Random bytes drawn from the kernel a block at a time: a system call per identifier cost more
// than everything else in making a card. Each thread has its own block, and a forked child
// drops what it inherited so that parent and child never hand out the same bytes.
struct RandomBlock {
    std::array<std::uint8_t, 512> bytes{};
    std::size_t used = 512;
};

thread_local RandomBlock randomBlock;

void discardInheritedBlock() {
    std::memset(randomBlock.bytes.data(), 0, randomBlock.bytes.size());
    randomBlock.used = randomBlock.bytes.size();
}

void takeRandom(std::uint8_t* out, std::size_t size) {
    static std::once_flag forkHandler;
    std::call_once(forkHandler, [] { ::pthread_atfork(nullptr, nullptr, discardInheritedBlock); });
    auto& block = randomBlock;
    if (size > block.bytes.size()) {
        fillRandom(out, size);
        return;
    }
    if (block.bytes.size() - block.used < size) {
        fillRandom(block.bytes.data(), block.bytes.size());
        block.used = 0;
    }
    std::memcpy(out, block.bytes.data() + block.used, size);
    // Bytes handed out are not kept.
    std::memset(block.bytes.data() + block.used, 0, size);
    block.used += size;
}

bool isDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

UUID::UUID() {
    takeRandom(bytes_.data(), bytes_.size());
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);  // version 4
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isDashPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexDigitValue(text[i]);
        const int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0 || isDashPosition(i + 1)) return std::nullopt;
        bytes[out++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    char text[36];
    std::size_t at = 0;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text[at++] = '-';
        text[at++] = digits[bytes_[i] >> 4];
        text[at++] = digits[bytes_[i] & 0x0F];
    }
    return std::string(text, sizeof text);
}

}  // namespace platform::foundation
