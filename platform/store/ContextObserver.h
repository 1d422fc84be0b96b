#pragma once

#include "platform/store/ObjectChanges.h"

namespace platform::store {

class Context;

// Told of a context's changes, on the main queue, right after the context's notification of
// the same name is posted. A context holds its observers weakly.
class ContextObserver {
public:
    virtual ~ContextObserver() = default;

    // Changes made since the last time (inserts, updates and deletes not yet reported).
    virtual void contextObjectsDidChange(Context&, const ObjectChanges&) {}
    virtual void contextDidSave(Context&, const ObjectChanges&) {}
    // Every object the context held is gone from it.
    virtual void contextDidReset(Context&) {}
};

}  // namespace platform::store
