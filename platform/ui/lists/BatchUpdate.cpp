/*
 * Checks a batch of section and row changes against the counts before and after it, and works out
 * where each old row ends up. validate() first settles the sections, builds the old-to-new section
 * mapping from them, then checks the rows and compares the counts; the first contradiction throws
 * InternalInconsistencyException. What it gathers goes into a BatchRowChanges, whose target()
 * follows one row at a time. apply() runs validate() and then asks target() about every old row.
 * Deletes, reloads and the start of a move use old positions, while inserts and the end of a move
 * use new ones.
 */
#include "platform/ui/lists/BatchUpdate.h"

#include "platform/ui/InternalInconsistencyException.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <set>

namespace platform::ui {

namespace {

// The attributes are on a separate declaration because GCC does not accept them after the
// declarator of a definition. The format attribute has the compiler check each call's arguments
// against its text.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

void fail(const char* format, ...) {
    // vsnprintf cuts a longer message at 1023 characters instead of overrunning the buffer.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    throw InternalInconsistencyException(buffer);
}

std::string path(const IndexPath& p) {
    return "{length = 2, path = " + std::to_string(p.section) + " - " + std::to_string(p.row) + "}";
}

}  // namespace

bool BatchUpdate::isEmpty() const {
    return insertedSections.empty() && deletedSections.empty() && reloadedSections.empty() &&
           movedSections.empty() && insertedRows.empty() && deletedRows.empty() && reloadedRows.empty() &&
           movedRows.empty();
}

// Tells whether an old section lives on as itself: it has a new place and is not reloaded. A moved
// section counts as kept. The range test has to come first, since it guards both lookups;
// reloadedSections has the same length as sections.
bool BatchRowChanges::keeps(int oldSection) const {
    return oldSection >= 0 && static_cast<std::size_t>(oldSection) < sections.size() &&
           sections[static_cast<std::size_t>(oldSection)] >= 0 && !reloadedSections[static_cast<std::size_t>(oldSection)];
}

// Finds the new place of an old row by taking away the rows that left before it, then stepping
// over the arrivals. With row 1 deleted and rows inserted at 0 and 3, old row 2 first becomes 1;
// only the arrival at 0 pushes it (0 - 0 <= 1, but 3 - 1 > 1), so it ends at 2.
IndexPath BatchRowChanges::target(const IndexPath& p, bool& isReloaded) const {
    isReloaded = false;
    // Moves are looked up first, so a row moved out of a deleted or reloaded section still finds
    // its target. The reload flag stays false, as validate() refuses a row that is both moved and
    // reloaded.
    if (auto it = moved.find(p); it != moved.end()) return it->second;
    if (!keeps(p.section) || deleted.count(p)) return BatchMapping::gone;
    const int t = sections[static_cast<std::size_t>(p.section)];
    int row = p.row;
    if (auto it = removed.find(p.section); it != removed.end()) {
        // lower_bound gives the number of departed rows above this one. The row itself is not in
        // the list, because moved and deleted rows have already returned.
        row -= static_cast<int>(std::lower_bound(it->second.begin(), it->second.end(), p.row) - it->second.begin());
    }
    if (auto it = added.find(t); it != added.end()) {
        // The row is the row-th place left free: it is pushed on by every arrival a[i] with
        // a[i] - i <= row, and a[i] - i never falls (the places are distinct and ascending).
        const std::vector<int>& a = it->second;
        std::size_t low = 0, high = a.size();
        while (low < high) {
            const std::size_t mid = (low + high) / 2;
            if (a[mid] - static_cast<int>(mid) <= row) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        row += static_cast<int>(low);
    }
    isReloaded = reloaded.count(p) != 0;
    return {t, row};
}

// Throws on the first contradiction, otherwise returns the section mapping and the new row counts;
// the per-row results are left to apply(). When it throws, a caller's `changes` may be partly
// filled and must not be used.
BatchMapping BatchUpdateValidator::validate(const BatchUpdate& u, const std::vector<int>& oldCounts, int newSections,
                                            const std::function<int(int)>& newRowCount, const Nouns& n,
                                            BatchRowChanges* changes) {
    // The sets the check builds are the row changes themselves, so that apply and a table
    // follow rows through the batch with what was checked.
    BatchRowChanges local;
    BatchRowChanges& c = changes ? *changes : local;
    // Clears what an earlier batch left in the caller's object.
    c = BatchRowChanges{};
    const int oldSections = static_cast<int>(oldCounts.size());

    // ---- sections ----
    const std::set<int> inserted(u.insertedSections.begin(), u.insertedSections.end());
    const std::set<int> deleted(u.deletedSections.begin(), u.deletedSections.end());
    const std::set<int> reloaded(u.reloadedSections.begin(), u.reloadedSections.end());
    // Set sizes are used, so a section listed twice counts once: 3 sections with 1 inserted and
    // section 0 deleted twice must give 3. Moves do not alter the total.
    const int expected = oldSections + static_cast<int>(inserted.size()) - static_cast<int>(deleted.size());
    if (newSections != expected) {
        fail("Invalid update: invalid number of sections. The number of sections contained in the %s after the "
             "update (%d) must be equal to the number of sections contained in the %s before the update (%d), "
             "plus or minus the number of sections inserted or deleted (%zu inserted, %zu deleted).",
             n.view, newSections, n.view, oldSections, inserted.size(), deleted.size());
    }
    for (int s : deleted) {
        if (s < 0 || s >= oldSections) {
            fail("attempt to delete section %d, but there are only %d sections before the update", s, oldSections);
        }
        if (reloaded.count(s)) fail("attempt to delete and reload the same section %d", s);
    }
    for (int s : reloaded) {
        if (s < 0 || s >= oldSections) {
            fail("attempt to reload section %d, but there are only %d sections before the update", s, oldSections);
        }
    }
    for (int s : inserted) {
        if (s < 0 || s >= newSections) {
            fail("attempt to insert section %d but there are only %d sections after the update", s, newSections);
        }
    }
    std::set<int> movedFrom, movedTo;
    for (const auto& [from, to] : u.movedSections) {
        if (from < 0 || from >= oldSections) {
            fail("attempt to move section %d, but there are only %d sections before the update", from, oldSections);
        }
        if (to < 0 || to >= newSections) {
            fail("attempt to move section %d to section %d, but there are only %d sections after the update", from,
                 to, newSections);
        }
        // The insert comes last in the condition because it also records the source; a second move
        // from the same section makes it fail.
        if (deleted.count(from) || reloaded.count(from) || !movedFrom.insert(from).second) {
            fail("attempt to move section %d, which is also deleted, reloaded or moved", from);
        }
        if (inserted.count(to) || !movedTo.insert(to).second) {
            fail("attempt to move section %d to section %d, which is also inserted or a move target", from, to);
        }
    }

    BatchMapping m;
    // -1 marks an old section that has no place after the update.
    m.sections.assign(static_cast<std::size_t>(oldSections), -1);
    {
        // In slots, -1 is a free place, -2 an inserted section, and other values the old section
        // that lands there. Inserts and moves claim their places first, and the remaining old
        // sections fill the gaps in order. With 4 sections, delete 1, insert 0 and move 3 to 1,
        // slots starts as -2, 3, -1, -1; old 0 and 2 take places 2 and 3, so the mapping becomes
        // 2, -1, 3, 1.
        std::vector<int> slots(static_cast<std::size_t>(newSections), -1);  // new -> old
        for (int s : inserted) slots[static_cast<std::size_t>(s)] = -2;
        for (const auto& [from, to] : u.movedSections) slots[static_cast<std::size_t>(to)] = from;
        std::size_t next = 0;
        for (int s = 0; s < oldSections; ++s) {
            if (deleted.count(s) || movedFrom.count(s)) continue;
            while (next < slots.size() && slots[next] != -1) ++next;
            // The checks above leave as many free places as there are sections to put in them, so
            // this is only a bounds guard.
            if (next >= slots.size()) break;
            slots[next] = s;
        }
        for (int t = 0; t < newSections; ++t) {
            const int s = slots[static_cast<std::size_t>(t)];
            if (s >= 0) m.sections[static_cast<std::size_t>(s)] = t;
        }
    }

    // ---- rows ----
    m.newRowCounts.resize(static_cast<std::size_t>(newSections));
    // Each new section is asked for its count once, and only after the section checks pass;
    // everything below uses the stored answer.
    for (int t = 0; t < newSections; ++t) m.newRowCounts[static_cast<std::size_t>(t)] = newRowCount(t);
    auto oldCount = [&](int s) { return oldCounts[static_cast<std::size_t>(s)]; };
    auto newCount = [&](int t) { return m.newRowCounts[static_cast<std::size_t>(t)]; };

    // These refer into the changes object, so the duplicate checks below also fill what target()
    // reads.
    std::set<IndexPath>& deletedRows = c.deleted;
    std::set<IndexPath>& reloadedRows = c.reloaded;
    std::set<IndexPath> insertedRows, movedIn;
    for (const IndexPath& p : u.deletedRows) {
        if (p.section < 0 || p.section >= oldSections) {
            fail("attempt to delete %s %d from section %d, but there are only %d sections before the update", n.item,
                 p.row, p.section, oldSections);
        }
        // The section has to be checked before this line, because oldCount() indexes without a
        // bounds test.
        if (p.row < 0 || p.row >= oldCount(p.section)) {
            fail("attempt to delete %s %d from section %d which only contains %d %s before the update", n.item, p.row,
                 p.section, oldCount(p.section), n.items);
        }
        if (!deletedRows.insert(p).second) {
            fail("attempt to delete %s %d from section %d twice", n.item, p.row, p.section);
        }
    }
    for (const IndexPath& p : u.reloadedRows) {
        if (p.section < 0 || p.section >= oldSections) {
            fail("attempt to reload %s %d in section %d, but there are only %d sections before the update", n.item,
                 p.row, p.section, oldSections);
        }
        if (p.row < 0 || p.row >= oldCount(p.section)) {
            fail("attempt to reload %s %d in section %d which only contains %d %s before the update", n.item, p.row,
                 p.section, oldCount(p.section), n.items);
        }
        // Needs the complete set of deleted rows, so the delete loop must run first.
        if (deletedRows.count(p)) fail("attempt to delete and reload the same index path (%s)", path(p).c_str());
        // A row reloaded twice is accepted and kept once, unlike a row deleted twice.
        reloadedRows.insert(p);
    }
    // Inserted rows are compared with the new counts only. Deleting 0 - 2 and inserting 0 - 2 is
    // no conflict, as the first is an old position and the second a new one.
    for (const IndexPath& p : u.insertedRows) {
        if (p.section < 0 || p.section >= newSections) {
            fail("attempt to insert %s %d into section %d, but there are only %d sections after the update", n.item,
                 p.row, p.section, newSections);
        }
        if (p.row < 0 || p.row >= newCount(p.section)) {
            fail("attempt to insert %s %d into section %d, but there are only %d %s in section %d after the update",
                 n.item, p.row, p.section, newCount(p.section), n.items, p.section);
        }
        if (!insertedRows.insert(p).second) {
            fail("attempt to insert %s %d into section %d twice", n.item, p.row, p.section);
        }
    }
    for (const auto& [from, to] : u.movedRows) {
        if (from.section < 0 || from.section >= oldSections || from.row < 0 || from.row >= oldCount(from.section)) {
            // The conditional keeps oldCount() from being indexed with a bad section while the
            // message is built; such a section is reported as having 0 rows.
            fail("attempt to move index path (%s) that does not exist - there are only %d %s in section %d before "
                 "the update",
                 path(from).c_str(), from.section >= 0 && from.section < oldSections ? oldCount(from.section) : 0,
                 n.items, from.section);
        }
        if (to.section < 0 || to.section >= newSections || to.row < 0 || to.row >= newCount(to.section)) {
            fail("attempt to move index path (%s) to index path (%s) that does not exist - there are only %d %s in "
                 "section %d after the update",
                 path(from).c_str(), path(to).c_str(),
                 to.section >= 0 && to.section < newSections ? newCount(to.section) : 0, n.items, to.section);
        }
        if (deletedRows.count(from)) {
            fail("attempt to perform a delete and a move from the same index path (%s)", path(from).c_str());
        }
        if (reloadedRows.count(from)) {
            fail("attempt to perform a reload and a move from the same index path (%s)", path(from).c_str());
        }
        if (insertedRows.count(to)) {
            fail("attempt to perform an insert and a move to the same index path (%s)", path(to).c_str());
        }
        if (!c.moved.emplace(from, to).second) fail("attempt to move index path (%s) twice", path(from).c_str());
        // Together with the insert check above, this gives each new position at most one arrival,
        // which the search in target() relies on.
        if (!movedIn.insert(to).second) {
            fail("attempt to move two index paths to the same index path (%s)", path(to).c_str());
        }
    }

    // Counts of every section that stays (reloaded and inserted sections are new), from what
    // each section was told: the rows of the others are not looked at.
    std::vector<int> ins(static_cast<std::size_t>(newSections), 0), in(static_cast<std::size_t>(newSections), 0);
    // del and out are indexed by old section, ins and in by new section; the loop below joins them
    // through the mapping.
    std::vector<int> del(static_cast<std::size_t>(oldSections), 0), out(static_cast<std::size_t>(oldSections), 0);
    for (const auto& p : insertedRows) ++ins[static_cast<std::size_t>(p.section)];
    for (const auto& p : deletedRows) ++del[static_cast<std::size_t>(p.section)];
    for (const auto& [from, to] : u.movedRows) {
        // A move that stays in its section changes no count, even if the section itself gets a new
        // index: if section 1 becomes 0, a move from 1 - 2 to 0 - 5 is skipped.
        if (to.section == m.sections[static_cast<std::size_t>(from.section)]) continue;
        ++out[static_cast<std::size_t>(from.section)];
        ++in[static_cast<std::size_t>(to.section)];
    }
    for (int s = 0; s < oldSections; ++s) {
        const int t = m.sections[static_cast<std::size_t>(s)];
        // Deleted and reloaded sections may come back with any number of rows, so there is nothing
        // to compare.
        if (t < 0 || reloaded.count(s)) continue;
        const int insertedHere = ins[static_cast<std::size_t>(t)], deletedHere = del[static_cast<std::size_t>(s)];
        const int inHere = in[static_cast<std::size_t>(t)], outHere = out[static_cast<std::size_t>(s)];
        // For example, 5 rows with 2 inserted, 1 deleted and 1 moved out must leave 5.
        if (newCount(t) != oldCount(s) + insertedHere - deletedHere + inHere - outHere) {
            fail("Invalid update: invalid number of %s in section %d. The number of %s contained in an existing section "
                 "after the update (%d) must be equal to the number of %s contained in that section before the update "
                 "(%d), plus or minus the number of %s inserted or deleted from that section (%d inserted, %d deleted) "
                 "and plus or minus the number of %s moved into or out of that section (%d moved in, %d moved out).",
                 n.items, t, n.items, newCount(t), n.items, oldCount(s), n.items, insertedHere, deletedHere, n.items,
                 inHere, outHere);
        }
    }

    // From here on nothing is checked any more; the rest of the changes object is filled for
    // target().
    c.sections = m.sections;
    c.reloadedSections.assign(static_cast<std::size_t>(oldSections), false);
    for (int s : reloaded) c.reloadedSections[static_cast<std::size_t>(s)] = true;
    // removed is keyed by old section and added by new section. A move goes into both, even within
    // one section: moving row 0 to 3 among 4 rows closes the gap at 0, so old row 1 becomes 0, and
    // keeps place 3 for the moved row.
    for (const IndexPath& p : deletedRows) c.removed[p.section].push_back(p.row);
    for (const auto& [from, to] : c.moved) c.removed[from.section].push_back(from.row);
    for (const IndexPath& p : movedIn) c.added[p.section].push_back(p.row);
    for (const IndexPath& p : insertedRows) c.added[p.section].push_back(p.row);
    for (auto* lists : {&c.removed, &c.added}) {
        // Moved rows are appended separately from deleted or inserted ones, so the lists need
        // sorting before target() can search them by halves.
        for (auto& [section, rows] : *lists) std::sort(rows.begin(), rows.end());
    }
    return m;
}

// Validates the batch, then fills a table with the new place and reload flag of every old row. It
// suits callers that need all rows; one that follows only a few can pass a BatchRowChanges to
// validate() and call target() itself.
BatchMapping BatchUpdateValidator::apply(const BatchUpdate& u, const std::vector<int>& oldCounts, int newSections,
                                         const std::function<int(int)>& newRowCount, const Nouns& n) {
    BatchRowChanges changes;
    BatchMapping m = validate(u, oldCounts, newSections, newRowCount, n, &changes);
    const std::size_t oldSections = oldCounts.size();
    m.rows.resize(oldSections);
    m.reloaded.resize(oldSections);
    for (std::size_t s = 0; s < oldSections; ++s) {
        const auto rows = static_cast<std::size_t>(oldCounts[s]);
        m.rows[s].resize(rows);
        m.reloaded[s].resize(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            bool reloaded = false;
            // Rows of a deleted or reloaded section come back as gone unless they were moved out,
            // although a reloaded section still has its place in m.sections.
            m.rows[s][r] = changes.target({static_cast<int>(s), static_cast<int>(r)}, reloaded);
            m.reloaded[s][r] = reloaded;
        }
    }
    return m;
}

}  // namespace platform::ui
