#include "platform/ui/TypeName.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace platform::ui {

namespace {

std::string demangledName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string name = (status == 0 && demangled) ? demangled.get() : type.name();
    // Drop template arguments, then the namespaces.
    if (const auto lt = name.find('<'); lt != std::string::npos) {
        name.erase(lt);
    }
    if (const auto colon = name.rfind("::"); colon != std::string::npos) {
        name.erase(0, colon + 2);
    }
    return name;
}

}  // namespace

std::string unqualifiedTypeName(const std::type_info& type) {
    // Demangling allocates and parses; views ask for their names on every drawing and lookup, and
    // a program has few types.
    static std::mutex mutex;
    // Never destroyed: objects that go at exit may still use it.
    static auto& names = *new std::unordered_map<std::type_index, std::string>();
    std::lock_guard lock(mutex);
    auto [it, added] = names.try_emplace(std::type_index(type));
    if (added) it->second = demangledName(type);
    return it->second;
}

}  // namespace platform::ui
