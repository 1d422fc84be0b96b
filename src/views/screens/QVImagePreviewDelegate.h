#pragma once

#include <any>
#include <map>
#include <string>

namespace orvanta {

// Receives the picked photo's media information and the caption typed under it.
class QVImagePreviewDelegate {
public:
    virtual ~QVImagePreviewDelegate() = default;
    virtual void imagePreviewControllerSendImageSelected(const std::map<std::string, std::any>& imageMediaInfo,
                                                         const std::string& caption) = 0;
};

}  // namespace orvanta
