#pragma once

#include "platform/ui/controllers/StoryboardSegue.h"

#include <memory>
#include <string>

namespace orvanta {

// A storyboard segue that puts the destination in the source's place inside the source's
// parent controller, with a 0.2 s cross-dissolve. Without a parent it shows nothing.
class UIReplaceSegue : public platform::ui::StoryboardSegue {
public:
    UIReplaceSegue(std::string identifier, std::shared_ptr<platform::ui::ViewController> source,
                   std::shared_ptr<platform::ui::ViewController> destination)
        : StoryboardSegue(std::move(identifier), std::move(source), std::move(destination)) {}

    static constexpr double transitionDuration = 0.2;

    void perform() override;
};

}  // namespace orvanta
