#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace platform::foundation {

class KeyedArchiverCoding;
class KeyedArchiverDecoder;

// The allow-list of classes that archives may name. Unarchiving makes an object only through
// the factory registered for its tag; a tag that is not here is an error, never a lookup.
class KeyedArchiverRegistry {
public:
    // Builds the object from its coder; nothing (or a coder error) refuses the archive.
    using Factory = std::function<std::shared_ptr<KeyedArchiverCoding>(KeyedArchiverDecoder&)>;

    static KeyedArchiverRegistry& shared();

    KeyedArchiverRegistry() = default;
    KeyedArchiverRegistry(const KeyedArchiverRegistry&) = delete;
    KeyedArchiverRegistry& operator=(const KeyedArchiverRegistry&) = delete;

    // Adds or replaces the factory of a tag. An empty tag or factory is ignored.
    void registerClass(const std::string& classTag, Factory factory);

    // T provides static std::shared_ptr<T> decode(KeyedArchiverDecoder&).
    template <typename T>
    void registerClass(const std::string& classTag) {
        registerClass(classTag, [](KeyedArchiverDecoder& coder) -> std::shared_ptr<KeyedArchiverCoding> {
            return T::decode(coder);
        });
    }

    void unregisterClass(std::string_view classTag);
    bool isRegistered(std::string_view classTag) const;
    // The tag's factory; empty when the tag is not registered.
    Factory factory(std::string_view classTag) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Factory, std::less<>> factories_;
};

}  // namespace platform::foundation
