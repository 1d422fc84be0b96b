// Reads any page as a link preview does: the input as it is or, when its first byte is odd,
// repeated to half a megabyte (the most a page fetch keeps), goes through the meta-tag parse. No
// page may crash it, and none may cost more than a linear pass. The cost is judged against plain
// linear work over the same page on the same thread just before (a lower-cased copy and a count
// of its tag openers): a loaded machine slows both alike, so only a parse that grows faster than
// the page is a finding. At half a megabyte a linear parse costs about ten references and a
// quadratic scan thousands.
#include "linkpreview/MetaTagParser.h"
#include "linkpreview/OGTag.h"

#include <time.h>

#include <cctype>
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

// Linear work of the kind the parse does: one pass over the page.
std::size_t referencePass(const std::string& page) {
    std::size_t openers = 0;
    std::string lowered(page);
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char c : lowered) openers += c == '<';
    return openers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr std::size_t kPageBytes = 512 * 1024;
    static constexpr double kMostReferences = 200.0;
    // Below this a parse is never judged: fixed costs dwarf a tiny page's reference.
    static constexpr double kFloorSeconds = 0.5;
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
    if (spent <= kFloorSeconds) return 0;
    // Slow enough to judge: against a plain pass over the same page, on the same thread and load.
    const double referenceStarted = threadSeconds();
    volatile std::size_t sink = referencePass(page);
    (void)sink;
    const double reference = threadSeconds() - referenceStarted;
    if (spent > kMostReferences * reference) {
        std::fprintf(stderr, "meta-tag parse of %zu bytes took %.3f s, %.0f times a linear pass\n", page.size(), spent,
                     spent / reference);
        std::abort();
    }
    return 0;
}
