// Reads any page as a link preview does: the input as it is or, when its first byte is odd,
// repeated to half a megabyte (the most a page fetch keeps), goes through the meta-tag parse. No page may crash it, and none may cost
// more than a linear pass: a parse over a second of this thread's time (a few hundredths in
// this instrumented build; a quadratic scan takes tens of seconds) is a finding.
#include "linkpreview/MetaTagParser.h"
#include "linkpreview/OGTag.h"

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr std::size_t kPageBytes = 512 * 1024;
    static const auto tags = orvanta::OGTag::linkPreviewTags();
    if (size == 0) return 0;
    std::string page(reinterpret_cast<const char*>(data), size);
    if ((data[0] & 1) != 0) {
        page.reserve(kPageBytes + size);
        while (page.size() < kPageBytes) page.append(reinterpret_cast<const char*>(data), size);
        page.resize(kPageBytes);
    }
    const double started = threadSeconds();
    (void)orvanta::MetaTagParser::parse("https://page.example/a/b", "https://page.example/a/b", page, tags, true);
    const double spent = threadSeconds() - started;
    if (spent > 1.0) {
        std::fprintf(stderr, "meta-tag parse of %zu bytes took %.3f s\n", page.size(), spent);
        std::abort();
    }
    return 0;
}
