#pragma once

#include "platform/ui/views/View.h"

#include <memory>

namespace platform::ui {
class ImageView;
}

namespace orvanta {

// The animated "typing" image inside the agent-typing bubble.
class RemoteUserIsTypingView : public platform::ui::View {
public:
    static constexpr int frameCount = 5;
    static constexpr double roundDuration = 0.9;
    static constexpr int repeatCount = 1000;

    // Made with its frame image view, as from its nib.
    static std::shared_ptr<RemoteUserIsTypingView> make(const platform::ui::Rect& frame = {});
    using View::View;

    // Empty when no typing frame could be loaded.
    std::shared_ptr<platform::ui::ImageView> imageView;

private:
    void initializeTypingImage();
};

}  // namespace orvanta
