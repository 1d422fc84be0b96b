#pragma once

#include <string>

namespace platform::store {

// Orders fetched objects by a key path (an attribute, through to-one relationships, or a
// computed property). Nil sorts first when ascending; text sorts bytewise.
struct SortDescriptor {
    std::string key;
    bool ascending = true;
};

}  // namespace platform::store
