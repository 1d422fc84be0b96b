/*
 * Keeps nib factories in one process-wide map guarded by a mutex and runs a factory when its nib
 * is instantiated. A factory must be registered before use; registering the same bundle and name
 * again replaces the earlier one.
 */
#include "platform/ui/controllers/Nib.h"

#include "platform/ui/views/Responder.h"

#include <map>
#include <mutex>

namespace platform::ui {

namespace {

struct Nibs {
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, Nib::Factory> nibs;
};

Nibs& nibs() {
    static Nibs& r = *new Nibs();  // Never destroyed: objects that go at exit may still use it.
    return r;
}

}  // namespace

void Nib::registerNib(const std::string& name, Factory factory, const std::string& bundleIdentifier) {
    auto& r = nibs();
    std::lock_guard lock(r.mutex);
    r.nibs[{bundleIdentifier, name}] = std::move(factory);
}

bool Nib::exists(const std::string& name, const std::string& bundleIdentifier) {
    auto& r = nibs();
    std::lock_guard lock(r.mutex);
    return r.nibs.count({bundleIdentifier, name}) != 0;
}

Nib::Objects Nib::instantiate(const std::string& name, const std::shared_ptr<Responder>& owner,
                              const std::string& bundleIdentifier) {
    Factory factory;
    {
        auto& r = nibs();
        std::lock_guard lock(r.mutex);
        auto it = r.nibs.find({bundleIdentifier, name});
        if (it == r.nibs.end()) return {};
        // Copied so that the factory runs after the lock is released: std::mutex is not recursive,
        // so a factory that instantiates another nib would otherwise deadlock.
        factory = it->second;
    }
    Objects objects = factory ? factory(owner) : Objects{};
    for (const auto& object : objects) {
        // Runs after the factory has returned, so the whole set exists by then; null entries are
        // skipped but stay in the result.
        if (object) object->awakeFromNib();
    }
    return objects;
}

void Nib::unregisterAll() {
    auto& r = nibs();
    std::lock_guard lock(r.mutex);
    r.nibs.clear();
}

}  // namespace platform::ui
