#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace orvanta::backend {

class ObjectStore;

// A photo the agent shares: a small JPEG put in the object store, and the content event that
// names it ("hosted/file": caption, relative path, file type and a JPEG preview as a data URL).
class AgentPhoto {
public:
    static constexpr int PixelSize = 32;
    static constexpr int PreviewPixelSize = 8;

    // Stores a new photo and returns its content event.
    static nlohmann::json share(ObjectStore& objects, const std::string& caption);
    // The JPEG bytes of a square picture of the size (a diagonal gradient).
    static std::string jpeg(int pixelSize);
};

}  // namespace orvanta::backend
