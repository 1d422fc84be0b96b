#pragma once

#include "platform/ui/controllers/ViewController.h"

#include <any>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class ImagePickerController;

enum class ImagePickerSourceType { photoLibrary, camera, savedPhotosAlbum };

// Keys of the picker's info dictionary (the platform's own).
namespace ImagePickerInfoKey {
inline constexpr const char* originalImage = "UIImagePickerControllerOriginalImage";
inline constexpr const char* editedImage = "UIImagePickerControllerEditedImage";
inline constexpr const char* mediaType = "UIImagePickerControllerMediaType";
inline constexpr const char* referenceURL = "UIImagePickerControllerReferenceURL";
inline constexpr const char* imageURL = "UIImagePickerControllerImageURL";
inline constexpr const char* phAsset = "UIImagePickerControllerPHAsset";
inline constexpr const char* mediaMetadata = "UIImagePickerControllerMediaMetadata";
}  // namespace ImagePickerInfoKey

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    // The info holds an Image under originalImage and text values under the other keys.
    virtual void imagePickerDidFinishPicking(ImagePickerController&, const std::map<std::string, std::any>& /*info*/) {}
    virtual void imagePickerDidCancel(ImagePickerController& picker);
};

// The system's photo picker and camera, as a controller that a test or the host drives:
// simulatePick hands the delegate an info dictionary, simulateCancel cancels. Which
// sources exist is set with setSourceTypeAvailable (photo library and saved photos by
// default; no camera).
class ImagePickerController : public ViewController {
public:
    ImagePickerController() = default;
    static std::shared_ptr<ImagePickerController> make() { return std::make_shared<ImagePickerController>(); }

    static bool isSourceTypeAvailable(ImagePickerSourceType type);
    static void setSourceTypeAvailable(ImagePickerSourceType type, bool available);

    ImagePickerSourceType sourceType = ImagePickerSourceType::photoLibrary;
    std::vector<std::string> mediaTypes{"public.image"};
    bool allowsEditing = false;
    std::weak_ptr<ImagePickerControllerDelegate> delegate;

    void simulatePick(const std::map<std::string, std::any>& info);
    void simulateCancel();
};

}  // namespace platform::ui
