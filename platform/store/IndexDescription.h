#pragma once

#include <string>
#include <vector>

namespace platform::store {

// One column of an index: a stored attribute or the key column of a to-one relationship,
// by name. A case-folded text attribute is indexed by its folded form, the form that
// equalsIgnoringCase compares, so such look-ups use the index.
struct IndexColumn {
    std::string property;
    bool caseFolded = false;
};

// An index an entity declares over one or more of its columns, in order (a compound index
// serves look-ups by any leading run of its columns). The name is unique in the entity.
//
// A sparse index holds only the rows whose first column has a value: look-ups by a value of
// it still use the index, and a row without one writes nothing to it. For a column most rows
// leave empty, such as an id that only some messages carry.
struct IndexDescription {
    std::string name;
    std::vector<IndexColumn> columns;
    bool sparse = false;
};

}  // namespace platform::store
