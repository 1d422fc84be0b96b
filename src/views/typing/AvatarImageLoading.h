#pragma once

#include "platform/ui/Image.h"

#include <functional>
#include <optional>
#include <string>

namespace orvanta {

// The image cache as the typing footer uses it: an image already in memory for an address,
// and a download whose completion comes on the main queue.
class AvatarImageLoading {
public:
    virtual ~AvatarImageLoading() = default;
    virtual std::optional<platform::ui::Image> getImageByURL(const std::string& url) = 0;
    virtual void loadImageFromURL(const std::string& url, bool encryptImage,
                                  std::function<void(const platform::ui::Image&)> completion,
                                  std::function<void()> failure) = 0;
};

}  // namespace orvanta
