/*
 * Turns a segue's kind into one call on its source controller, holding both controllers by
 * shared_ptr so that they live at least as long as the segue.
 */
#include "platform/ui/controllers/StoryboardSegue.h"

#include "platform/ui/controllers/ViewController.h"

namespace platform::ui {

StoryboardSegue::StoryboardSegue(std::string identifier, std::shared_ptr<ViewController> source,
                                 std::shared_ptr<ViewController> destination, SegueKind kind)
    : identifier_(std::move(identifier)), source_(std::move(source)), destination_(std::move(destination)),
      kind_(kind) {}

void StoryboardSegue::perform() {
    if (!source_ || !destination_) return;
    switch (kind_) {
    case SegueKind::show: source_->show(destination_); break;
    case SegueKind::showDetail: source_->showDetailViewController(destination_); break;
    case SegueKind::presentModally: source_->present(destination_, true); break;
    // Does nothing in the base class; a segue built without a kind also ends here, as custom is
    // the default.
    case SegueKind::custom: break;
    }
}

}  // namespace platform::ui
