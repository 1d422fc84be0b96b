/*
 * Keeps a list of heights and a binary indexed tree over them, so that a position gives an offset
 * and an offset gives a position in O(log n). A changed height and edits at the end patch the tree
 * at once, while assign and edits in the middle set stale_ and leave the rebuild to the next
 * query. prefix reads the tree as it stands, so its callers rebuild or test stale_ first.
 */
#include "platform/ui/lists/HeightSums.h"

#include <utility>

namespace platform::ui {

namespace {

// The lowest set bit of k: 12 (binary 1100) gives 4. It is also the number of values that node k
// sums.
std::size_t lowbit(std::size_t k) { return k & (~k + 1); }

}  // namespace

void HeightSums::assign(std::vector<double> heights) {
    values_ = std::move(heights);
    stale_ = true;
}

void HeightSums::rebuildIfNeeded() const {
    if (!stale_) return;
    const std::size_t n = values_.size();
    tree_.assign(n + 1, 0.0);
    for (std::size_t k = 1; k <= n; ++k) {
        tree_[k] += values_[k - 1];
        // The parent has a higher number than k, so tree_[k] is complete when it is handed on; one
        // pass fills the tree.
        const std::size_t parent = k + lowbit(k);
        if (parent <= n) tree_[parent] += tree_[k];
    }
    stale_ = false;
}

double HeightSums::prefix(std::size_t count) const {
    double sum = 0.0;
    for (std::size_t k = count; k > 0; k -= lowbit(k)) sum += tree_[k];
    return sum;
}

void HeightSums::set(std::size_t i, double height) {
    const double delta = height - values_[i];
    values_[i] = height;
    if (stale_ || delta == 0.0) return;
    for (std::size_t k = i + 1; k < tree_.size(); k += lowbit(k)) tree_[k] += delta;
}

double HeightSums::before(std::size_t i) const {
    rebuildIfNeeded();
    return prefix(i < values_.size() ? i : values_.size());
}

std::size_t HeightSums::indexAt(double offset) const {
    rebuildIfNeeded();
    const std::size_t n = values_.size();
    std::size_t step = 1;
    while (step * 2 <= n) step *= 2;
    // The largest count whose sum is not more than offset: the row after them holds it.
    std::size_t count = 0;
    double sum = 0.0;
    for (; step > 0; step /= 2) {
        const std::size_t next = count + step;
        // Heights 10, 20, 30 and offset 30: step 2 takes the first two (30), step 1 would reach
        // 60, so the result is 2, the row that starts at 30.
        if (next <= n && sum + tree_[next] <= offset) {
            count = next;
            sum += tree_[next];
        }
    }
    return count;
}

void HeightSums::pushBack(double height) {
    values_.push_back(height);
    if (stale_) return;
    const std::size_t k = values_.size();
    // The new node covers the values k - lowbit(k) .. k - 1, all but the last already summed.
    tree_.push_back(height + prefix(k - 1) - prefix(k - lowbit(k)));
}

void HeightSums::popBack() {
    values_.pop_back();
    // No other node covers the last value.
    if (!stale_) tree_.pop_back();
}

void HeightSums::insert(std::size_t i, double height) {
    if (i >= values_.size()) {
        pushBack(height);
        return;
    }
    values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(i), height);
    stale_ = true;
}

void HeightSums::erase(std::size_t i) {
    if (i + 1 == values_.size()) {
        popBack();
        return;
    }
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(i));
    stale_ = true;
}

}  // namespace platform::ui
