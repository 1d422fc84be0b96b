#pragma once

#include <string>
#include <typeinfo>

namespace platform::ui {

// The unqualified, demangled name of a dynamic type ("Label" for platform::ui::Label),
// used by view dumps.
std::string unqualifiedTypeName(const std::type_info& type);

}  // namespace platform::ui
