/*
 * Maps class tags to factories behind one mutex, so threads can register and look up classes at
 * the same time.
 */
#include "platform/foundation/KeyedArchiverRegistry.h"

namespace platform::foundation {

KeyedArchiverRegistry& KeyedArchiverRegistry::shared() {
    // Never destroyed: objects that go at exit may still use it.
    static KeyedArchiverRegistry& registry = *new KeyedArchiverRegistry();
    return registry;
}

void KeyedArchiverRegistry::registerClass(const std::string& classTag, Factory factory) {
    if (classTag.empty() || !factory) return;
    std::lock_guard lock(mutex_);
    factories_[classTag] = std::move(factory);
}

void KeyedArchiverRegistry::unregisterClass(std::string_view classTag) {
    std::lock_guard lock(mutex_);
    // The map's std::less<> lets find take a string_view without building a string.
    if (auto it = factories_.find(classTag); it != factories_.end()) factories_.erase(it);
}

bool KeyedArchiverRegistry::isRegistered(std::string_view classTag) const {
    std::lock_guard lock(mutex_);
    return factories_.find(classTag) != factories_.end();
}

// Returns a copy, so the factory runs after the lock is released. A factory that decodes nested
// objects looks up the registry again, which would deadlock on a held std::mutex.
KeyedArchiverRegistry::Factory KeyedArchiverRegistry::factory(std::string_view classTag) const {
    std::lock_guard lock(mutex_);
    auto it = factories_.find(classTag);
    return it == factories_.end() ? Factory() : it->second;
}

}  // namespace platform::foundation
