/*
 * Keeps one process-wide table of transformers by name, created on first use; registration and
 * lookup take the same mutex, so they may come from different threads.
 */
#include "platform/store/ValueTransformer.h"

#include <map>
#include <mutex>

namespace platform::store {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<ValueTransformer>, std::less<>> transformers;
};

Registry& registry() {
    static Registry& instance = *new Registry();  // Never destroyed: objects that go at exit may still use it.
    return instance;
}

}  // namespace

ValueTransformer::~ValueTransformer() = default;

void ValueTransformer::setValueTransformer(std::shared_ptr<ValueTransformer> transformer, const std::string& name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (transformer) {
        // A name already registered gets the new transformer in place of the old.
        r.transformers[name] = std::move(transformer);
    } else {
        r.transformers.erase(name);
    }
}

std::shared_ptr<ValueTransformer> ValueTransformer::valueTransformer(const std::string& name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.transformers.find(name);
    // The shared pointer is copied under the lock, so the caller's transformer outlives a later
    // removal of its name.
    return it == r.transformers.end() ? nullptr : it->second;
}

}  // namespace platform::store
