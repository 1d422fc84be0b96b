/*
 * Records drawing calls as a list of operations. Added paths gather in path_ until a fill, stroke
 * or clip copies them into an operation and empties path_. Colour and line width are copied at
 * that moment too, so later setter calls leave recorded operations unchanged.
 */
#include "platform/ui/layers/GraphicsContext.h"

namespace platform::ui {

namespace {
// One pointer per thread, so a Scope on one thread does not change what current() returns on
// another.
thread_local GraphicsContext* currentContext = nullptr;
}  // namespace

GraphicsContext* GraphicsContext::current() { return currentContext; }

GraphicsContext::Scope::Scope(GraphicsContext& context) : previous_(currentContext) {
    currentContext = &context;
}

// Putting back the saved pointer lets scopes nest, provided they end in reverse order. The context
// must outlive its scope, which holds only an address.
GraphicsContext::Scope::~Scope() { currentContext = previous_; }

void GraphicsContext::addPath(const BezierPath& path) { path_.append(path); }

void GraphicsContext::fillPath(bool evenOdd) {
    Operation op;
    op.kind = Operation::Kind::fillPath;
    op.path = path_;
    op.color = fillColor_;
    op.evenOdd = evenOdd;
    operations_.push_back(std::move(op));
    path_.removeAllPoints();
}

void GraphicsContext::strokePath() {
    Operation op;
    op.kind = Operation::Kind::strokePath;
    op.path = path_;
    op.color = strokeColor_;
    op.lineWidth = lineWidth_;
    operations_.push_back(std::move(op));
    path_.removeAllPoints();
}

void GraphicsContext::clip() {
    Operation op;
    op.kind = Operation::Kind::clipPath;
    op.path = path_;
    operations_.push_back(std::move(op));
    path_.removeAllPoints();
}

// Unlike fillPath, this leaves a path under construction in path_ untouched.
void GraphicsContext::fill(const Rect& rect) {
    Operation op;
    op.kind = Operation::Kind::fillRect;
    op.rect = rect;
    op.color = fillColor_;
    operations_.push_back(std::move(op));
}

void GraphicsContext::drawText(const std::string& text, const Rect& rect, const Color& color) {
    Operation op;
    op.kind = Operation::Kind::drawText;
    op.text = text;
    op.rect = rect;
    op.color = color;
    operations_.push_back(std::move(op));
}

void GraphicsContext::drawImage(const Image& image, const Rect& rect) {
    Operation op;
    op.kind = Operation::Kind::drawImage;
    op.image = image;
    op.rect = rect;
    operations_.push_back(std::move(op));
}

}  // namespace platform::ui
