#pragma once

#include <compare>
#include <string>

namespace platform::ui {

// A row (or item) in a section of a table or collection view.
struct IndexPath {
    int section = 0;
    int row = 0;

    static constexpr IndexPath of(int row, int section) { return {section, row}; }
    int item() const { return row; }
    std::string debugDescription() const {
        return "[" + std::to_string(section) + ", " + std::to_string(row) + "]";
    }

    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

}  // namespace platform::ui
