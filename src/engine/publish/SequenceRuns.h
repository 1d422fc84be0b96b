#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

namespace orvanta {

// A set of message sequences kept as its runs of consecutive numbers. A conversation's messages
// are reported nearly in order, so what is held stays a high-water mark and the gaps below it
// (a few runs) however many sequences were added. Main queue only, as its owner.
class SequenceRuns {
public:
    bool contains(std::int64_t sequence) const;
    void insert(std::int64_t sequence);
    void erase(std::int64_t sequence);
    // The number of runs held: what the set costs in memory.
    std::size_t runCount() const { return runs_.size(); }

private:
    // First sequence of a run to its last.
    std::map<std::int64_t, std::int64_t> runs_;
};

}  // namespace orvanta
