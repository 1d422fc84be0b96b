#pragma once

#include "platform/ui/views/View.h"

#include <memory>

namespace orvanta {

class QVMessageEntity;

// The marker a consumer's bubble shows when sending its message failed. It carries that
// message, so a tap on it can offer the very message for sending again.
class ErrorMsgView : public platform::ui::View {
public:
    using View::View;

    std::shared_ptr<QVMessageEntity> associatedMessage;
};

}  // namespace orvanta
