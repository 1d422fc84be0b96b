#pragma once

#include "platform/ui/IndexPath.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform::ui {

// The changes of one batch of a table or collection view: deletions and reloads name
// positions before the batch, insertions positions after it, moves go from before to
// after.
struct BatchUpdate {
    std::vector<int> insertedSections;
    std::vector<int> deletedSections;
    std::vector<int> reloadedSections;
    std::vector<std::pair<int, int>> movedSections;
    std::vector<IndexPath> insertedRows;
    std::vector<IndexPath> deletedRows;
    std::vector<IndexPath> reloadedRows;
    std::vector<std::pair<IndexPath, IndexPath>> movedRows;

    bool isEmpty() const;
    void clear() { *this = BatchUpdate{}; }
};

// Where everything went: for each old section its new index, and for each old row its new
// index path; -1 (section) or a section of -1 (row) when it is gone, and `reloaded` marks
// rows whose content is new although their place is known.
struct BatchMapping {
    std::vector<int> sections;
    std::vector<std::vector<IndexPath>> rows;
    std::vector<std::vector<bool>> reloaded;
    std::vector<int> newRowCounts;

    static constexpr IndexPath gone{-1, -1};
};

// What a batch did to the rows, to follow one old row through it at the cost of what the
// batch names rather than of every row.
struct BatchRowChanges {
    // For each old section its new index (-1: gone), and whether it was reloaded.
    std::vector<int> sections;
    std::vector<bool> reloadedSections;
    // Rows leaving each old section (deleted or moved out) and arriving in each new one
    // (inserted or moved in), ascending.
    std::map<int, std::vector<int>> removed;
    std::map<int, std::vector<int>> added;
    std::map<IndexPath, IndexPath> moved;
    std::set<IndexPath> deleted;
    std::set<IndexPath> reloaded;

    // Whether an old section stays with its rows (neither deleted nor reloaded).
    bool keeps(int oldSection) const;
    // Where an old row went (BatchMapping::gone when it did not stay); reloaded tells whether
    // its content is new. The rows that stay fill the places nothing was inserted or moved
    // into, in their old order.
    IndexPath target(const IndexPath& p, bool& isReloaded) const;
};

// The consistency check the platform makes at the end of a batch, with its messages: the
// number of sections, and of rows in every section that stays, must equal the number
// before plus what was inserted or moved in, minus what was deleted or moved out; every
// position must exist on its side of the batch; a position may not be both deleted and
// reloaded, nor be the target of an insertion and a move. A batch that fails raises
// InternalInconsistencyException (a programming error of the caller).
class BatchUpdateValidator {
public:
    struct Nouns {
        const char* view;    // "table view"
        const char* item;    // "row"
        const char* items;   // "rows"
    };
    static constexpr Nouns tableNouns{"table view", "row", "rows"};
    static constexpr Nouns collectionNouns{"collection view", "item", "items"};

    // The check and where every row went (costs every row before the batch).
    static BatchMapping apply(const BatchUpdate& update, const std::vector<int>& oldRowCounts, int newSectionCount,
                              const std::function<int(int)>& newRowCount, const Nouns& nouns);
    // The check alone, and where the sections went: `rows` and `reloaded` stay empty; `changes`,
    // when given, receives what the batch did to the rows. It looks at the positions the batch
    // names and at the count of every section, not at every row.
    static BatchMapping validate(const BatchUpdate& update, const std::vector<int>& oldRowCounts, int newSectionCount,
                                 const std::function<int(int)>& newRowCount, const Nouns& nouns,
                                 BatchRowChanges* changes = nullptr);
};

}  // namespace platform::ui
