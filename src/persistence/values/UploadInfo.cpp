/*
 * Moves the image dictionary and brand uid into constant members.
 */
#include "persistence/values/UploadInfo.h"

namespace orvanta {

UploadInfo::UploadInfo(ImageInfo imageInfo_, std::string brandID_)
    : imageInfo(std::move(imageInfo_)), brandID(std::move(brandID_)) {}

}  // namespace orvanta
