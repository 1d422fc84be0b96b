#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class Responder;

// Interface resources by name, in place of the platform's nib files: a process-wide
// registry maps (bundle identifier, nib name) to a factory that builds the top-level
// objects and connects the owner's outlets. instantiate() gives nothing for an unknown
// nib and calls awakeFromNib() on every top-level object.
class Nib {
public:
    using Objects = std::vector<std::shared_ptr<Responder>>;
    using Factory = std::function<Objects(const std::shared_ptr<Responder>& owner)>;

    static void registerNib(const std::string& name, Factory factory, const std::string& bundleIdentifier = {});
    static bool exists(const std::string& name, const std::string& bundleIdentifier = {});
    static Objects instantiate(const std::string& name, const std::shared_ptr<Responder>& owner = nullptr,
                               const std::string& bundleIdentifier = {});
    static void unregisterAll();
};

}  // namespace platform::ui
