#pragma once

#include "platform/ui/Image.h"
#include "platform/ui/controllers/ViewController.h"
#include "views/screens/QVImagePreviewDelegate.h"

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui {
class BarButtonItem;
class ImageView;
}  // namespace platform::ui

namespace orvanta {

class InputTextView;

// The screen after a photo is picked: the photo scaled to fit 800 x 800 points, a caption bar
// docked at the bottom, and Send (photo and trimmed caption to the delegate) and Cancel.
class QVImagePreviewViewController : public platform::ui::ViewController {
public:
    static constexpr const char* sceneIdentifier = "ImagePreview";
    static constexpr double maximumSide = 800;

    // As the storyboard makes it: with its caption bar.
    static std::shared_ptr<QVImagePreviewViewController> make();
    QVImagePreviewViewController() = default;

    std::shared_ptr<platform::ui::ImageView> imageView;
    std::shared_ptr<platform::ui::BarButtonItem> sendBarButtonItem;
    std::shared_ptr<platform::ui::BarButtonItem> cancelBarButtonItem;
    bool shouldShowAccessoryView = true;
    std::map<std::string, std::any> imageMediaInfo;
    std::weak_ptr<QVImagePreviewDelegate> delegate;

    const std::shared_ptr<InputTextView>& userInputView() const { return userInputView_; }

    void setResizedImage(const platform::ui::Image& original);
    void hideKeyboard();
    void sendButtonClicked(const std::any& sender);
    void cancelButtonClicked(const std::any& sender);
    // The picture a pick holds under the original-image key, when it has pixels to show and
    // send; null otherwise.
    static const platform::ui::Image* pictureIn(const std::map<std::string, std::any>& info);
    // The caption as the delegate gets it: white space trimmed, then line breaks.
    static std::string trimmedCaption(const std::string& text);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    std::shared_ptr<platform::ui::View> inputAccessoryView() const override;
    bool canBecomeFirstResponder() const override { return true; }

private:
    std::shared_ptr<InputTextView> userInputView_;
};

}  // namespace orvanta
