#pragma once

#include <memory>
#include <string>

namespace platform::ui {

class ViewController;

enum class SegueKind { show, showDetail, presentModally, custom };

// A transition between two scenes of a storyboard. perform() does what its kind says;
// custom segues derive from it and override perform().
class StoryboardSegue {
public:
    StoryboardSegue(std::string identifier, std::shared_ptr<ViewController> source,
                    std::shared_ptr<ViewController> destination, SegueKind kind = SegueKind::custom);
    virtual ~StoryboardSegue() = default;

    const std::string& identifier() const { return identifier_; }
    const std::shared_ptr<ViewController>& source() const { return source_; }
    const std::shared_ptr<ViewController>& destination() const { return destination_; }
    SegueKind kind() const { return kind_; }

    virtual void perform();

private:
    std::string identifier_;
    std::shared_ptr<ViewController> source_;
    std::shared_ptr<ViewController> destination_;
    SegueKind kind_;
};

}  // namespace platform::ui
