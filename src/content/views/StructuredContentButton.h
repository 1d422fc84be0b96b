#pragma once

#include "platform/ui/controls/Button.h"

#include <memory>

namespace orvanta {

class StructuredContentClick;

// A button made for a card element: it carries the element's click for its whole life, so the
// tap handler knows which actions to run and which metadata to send back.
class StructuredContentButton : public platform::ui::Button {
public:
    struct Token {
        explicit Token() = default;
    };
    // Only through make(): a button exists with a click and never without one.
    StructuredContentButton(Token, std::shared_ptr<StructuredContentClick> click);

    // Zero frame, the body text style of the conversation feed for the title; null without a
    // click.
    static std::shared_ptr<StructuredContentButton> make(std::shared_ptr<StructuredContentClick> click);

    const std::shared_ptr<StructuredContentClick>& click() const { return click_; }

private:
    const std::shared_ptr<StructuredContentClick> click_;
};

}  // namespace orvanta
