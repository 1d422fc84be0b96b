/*
 * Keeps a set of numbers as a map from the first number of a run to its last. The methods rely on
 * runs that neither overlap nor touch, so only the last run starting at or before a sequence can
 * hold it; insert and erase keep that true.
 */
#include "engine/publish/SequenceRuns.h"

#include <iterator>
#include <limits>

namespace orvanta {

bool SequenceRuns::contains(std::int64_t sequence) const {
    auto after = runs_.upper_bound(sequence);
    if (after == runs_.begin()) return false;
    return std::prev(after)->second >= sequence;
}

void SequenceRuns::insert(std::int64_t sequence) {
    if (contains(sequence)) return;
    const auto next = runs_.upper_bound(sequence);
    const auto previous = next == runs_.begin() ? runs_.end() : std::prev(next);
    // The limit checks keep sequence - 1 and sequence + 1 from overflowing.
    const bool joinsPrevious = previous != runs_.end() && sequence != std::numeric_limits<std::int64_t>::min() &&
                               previous->second == sequence - 1;
    const bool joinsNext =
        next != runs_.end() && sequence != std::numeric_limits<std::int64_t>::max() && next->first == sequence + 1;
    // With runs 1-3 and 5-7, inserting 4 leaves the single run 1-7.
    if (joinsPrevious && joinsNext) {
        previous->second = next->second;
        runs_.erase(next);
    } else if (joinsPrevious) {
        previous->second = sequence;
    } else if (joinsNext) {
        // A run's first number is its map key, which cannot change in place, so the run goes back
        // in under the new one.
        const std::int64_t last = next->second;
        runs_.erase(next);
        runs_.emplace(sequence, last);
    } else {
        runs_.emplace(sequence, sequence);
    }
}

void SequenceRuns::erase(std::int64_t sequence) {
    auto after = runs_.upper_bound(sequence);
    if (after == runs_.begin()) return;
    const auto run = std::prev(after);
    const std::int64_t first = run->first;
    const std::int64_t last = run->second;
    if (last < sequence) return;
    if (first == last) {
        runs_.erase(run);
    } else if (sequence == first) {
        runs_.erase(run);
        runs_.emplace(first + 1, last);
    } else if (sequence == last) {
        run->second = last - 1;
    } else {
        // Erasing 4 from 1-7 leaves 1-3 and 5-7.
        run->second = sequence - 1;
        runs_.emplace(sequence + 1, last);
    }
}

}  // namespace orvanta
