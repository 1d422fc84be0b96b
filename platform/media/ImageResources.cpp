/*
 * Finds a bundle's image by name, decodes it under fixed limits and keeps it in a process-wide map
 * under its file path. One mutex guards the map, held for the lookup and again for the insertion
 * but not during decoding, so a slow file does not block other names. The loader given to
 * ui::Image ends in the same lookup.
 */
#include "platform/media/ImageResources.h"

#include "platform/foundation/Bundle.h"
#include "platform/media/ImageCodec.h"

#include <map>
#include <mutex>

namespace platform::media {

namespace {

struct Cache {
    std::mutex mutex;
    std::map<std::string, ui::Image> images;
};

Cache& cache() {
    static Cache& instance = *new Cache();  // Never destroyed: objects that go at exit may still use it.
    return instance;
}

// Bundle images are small; a resource beyond this is a broken build, not an image to show.
ImageLimits resourceLimits() {
    ImageLimits limits;
    limits.maxBytes = std::size_t{8} << 20;
    limits.maxDimension = 8192;
    // This binds before the side limit for large squares: 4000 x 4000 just fits, 8192 x 8192 does
    // not.
    limits.maxPixels = 16'000'000;
    return limits;
}

}  // namespace

std::optional<ui::Image> ImageResources::imageNamed(const std::string& name, const foundation::Bundle& bundle) {
    if (name.empty()) return std::nullopt;
    std::optional<std::filesystem::path> path;
    // Type outranks folder: a png at the top is taken before a jpg in the images folder.
    for (const char* type : {"png", "jpg"}) {
        for (const char* folder : {Folder, ""}) {
            path = bundle.pathForResource(name, type, folder);
            if (path) break;
        }
        if (path) break;
    }
    if (!path) return std::nullopt;

    const std::string key = path->string();
    {
        std::lock_guard lock(cache().mutex);
        if (auto found = cache().images.find(key); found != cache().images.end()) return found->second;
    }
    auto decoded = ImageCodec::decodeFile(*path, resourceLimits());
    // A failure is not kept, so the next call tries the file again.
    if (!decoded.ok()) return std::nullopt;
    ui::Image image = decoded.image.withName(name);
    std::lock_guard lock(cache().mutex);
    // If another thread stored this path meanwhile, emplace leaves that entry in place.
    cache().images.emplace(key, image);
    return image;
}

void ImageResources::installNamedLoader() {
    ui::Image::setNamedLoader([](const std::string& name, const std::string& bundleId) -> std::optional<ui::Image> {
        const auto bundle = bundleId.empty() ? foundation::Bundle::main() : foundation::Bundle::forIdentifier(bundleId);
        if (!bundle) return std::nullopt;
        return imageNamed(name, *bundle);
    });
}

void ImageResources::clearCache() {
    std::lock_guard lock(cache().mutex);
    cache().images.clear();
}

}  // namespace platform::media
