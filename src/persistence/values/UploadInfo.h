#pragma once

#include <any>
#include <map>
#include <string>

namespace orvanta {

// A picked photo on its way to photo preparation: the image picker's information dictionary
// and the uid of the brand that owns the conversation the photo goes to. Read only after it
// is made.
class UploadInfo {
public:
    using ImageInfo = std::map<std::string, std::any>;

    UploadInfo(ImageInfo imageInfo, std::string brandID);

    const ImageInfo imageInfo;
    const std::string brandID;
};

}  // namespace orvanta
