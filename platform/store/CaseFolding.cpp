/*
 * Folds text in two ways: ASCII input takes a byte loop, and other input goes through an ICU case
 * map that each thread opens on first use and keeps.
 */
#include "platform/store/CaseFolding.h"

#include <unicode/ucasemap.h>

#include <climits>
#include <memory>

namespace platform::store {

namespace {

struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// Opened once per thread; if ICU refuses, the null result is kept too, so that thread does not try
// again.
UCaseMap* caseMap() {
    thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UCaseMap, CaseMapCloser> created(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
        if (U_FAILURE(status)) created.reset();
        return created;
    }();
    return map.get();
}

bool isAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

std::string CaseFolding::fold(std::string_view text) {
    // ASCII folds to lower case; most keys compared this way are ASCII.
    if (isAscii(text)) {
        std::string folded(text);
        for (char& c : folded) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return folded;
    }
    UCaseMap* map = caseMap();
    // Without a map the text comes back unfolded instead of failing.
    if (map == nullptr || text.size() > static_cast<std::size_t>(INT32_MAX / 3)) return std::string(text);
    const auto length = static_cast<int32_t>(text.size());
    // Folding can grow text up to three times (one code point may become three).
    std::string folded(text.size() * 3 + 4, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written = ucasemap_utf8FoldCase(map, folded.data(), static_cast<int32_t>(folded.size()),
                                                  text.data(), length, &status);
    if (U_FAILURE(status) || written < 0) return std::string(text);
    // ICU reports the length it wrote, so the spare room is cut off: "É" takes 2 bytes, gets a
    // buffer of 10 and leaves 2.
    folded.resize(static_cast<std::size_t>(written));
    return folded;
}

}  // namespace platform::store
