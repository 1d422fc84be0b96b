#pragma once

namespace orvanta {

// Two enumerations kept for interface code; nothing in the library uses them.
class UIExtensions {
public:
    UIExtensions() = delete;

    enum class Border { top, bottom, left, right };
    enum class Directions { horizontal, vertical };
};

}  // namespace orvanta
