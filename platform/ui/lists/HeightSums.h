#pragma once

#include <cstddef>
#include <vector>

namespace platform::ui {

// Heights in a row with their running sums (a Fenwick tree), so that a list's tops follow a
// changed height in O(log n) instead of being summed up again: where row i starts, which row
// holds an offset, and the total. Adding or removing at the end is O(log n) too; a change in
// the middle is made at once and the sums are rebuilt (O(n)) when next asked for, so a batch
// of such changes costs one rebuild.
class HeightSums {
public:
    HeightSums() = default;

    void assign(std::vector<double> heights);
    std::size_t size() const { return values_.size(); }
    double at(std::size_t i) const { return values_[i]; }
    void set(std::size_t i, double height);

    // The sum of the heights before index i (i may be size()).
    double before(std::size_t i) const;
    double total() const { return before(values_.size()); }
    // The first index whose span ends below offset (its start plus its height is more than
    // offset); size() when the total is not.
    std::size_t indexAt(double offset) const;

    void pushBack(double height);
    void popBack();
    void insert(std::size_t i, double height);
    void erase(std::size_t i);

private:
    void rebuildIfNeeded() const;
    double prefix(std::size_t count) const;

    std::vector<double> values_;
    // tree_[k] (1-based) holds the sum of values k - lowbit(k) .. k - 1.
    mutable std::vector<double> tree_{0.0};
    mutable bool stale_ = false;
};

}  // namespace platform::ui
