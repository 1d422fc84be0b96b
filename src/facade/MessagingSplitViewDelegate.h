#pragma once

#include "platform/ui/controllers/SplitViewController.h"

#include <memory>

namespace orvanta {

class QVModelProtocol;

// The all-conversations split view's delegate: when the split view collapses, an empty detail
// (a conversation screen that shows no conversation yet) is dropped, so the list comes first.
class MessagingSplitViewDelegate final : public platform::ui::SplitViewControllerDelegate {
public:
    explicit MessagingSplitViewDelegate(std::shared_ptr<QVModelProtocol> model) : qvModel(std::move(model)) {}

    bool collapseSecondary(platform::ui::SplitViewController& splitViewController, platform::ui::ViewController& secondary,
                           platform::ui::ViewController& primary) override;

    std::shared_ptr<QVModelProtocol> qvModel;
};

}  // namespace orvanta
