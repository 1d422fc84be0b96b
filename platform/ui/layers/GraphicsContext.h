#pragma once

#include "platform/ui/BezierPath.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

#include <string>
#include <vector>

namespace platform::ui {

// A drawing surface that records what is drawn into it, so that drawing code (a view's
// draw override) can be checked by tests and dumped. The current context is the one a
// draw call runs in.
class GraphicsContext {
public:
    struct Operation {
        enum class Kind { fillPath, strokePath, fillRect, drawText, drawImage, clipPath };
        Kind kind = Kind::fillPath;
        BezierPath path;
        Color color;
        double lineWidth = 1.0;
        bool evenOdd = false;
        Rect rect;
        std::string text;
        Image image;
    };

    explicit GraphicsContext(Rect bounds = {}) : bounds_(bounds) {}

    // The context of the draw call under way; null outside drawing.
    static GraphicsContext* current();

    // Makes a context current for its lifetime.
    class Scope {
    public:
        explicit Scope(GraphicsContext& context);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        GraphicsContext* previous_;
    };

    const Rect& bounds() const { return bounds_; }

    void addPath(const BezierPath& path);
    void setFillColor(const Color& color) { fillColor_ = color; }
    void setStrokeColor(const Color& color) { strokeColor_ = color; }
    void setLineWidth(double width) { lineWidth_ = width; }
    // Fill or stroke the added path (then the path is consumed).
    void fillPath(bool evenOdd = false);
    void strokePath();
    void clip();
    void fill(const Rect& rect);
    void drawText(const std::string& text, const Rect& rect, const Color& color);
    void drawImage(const Image& image, const Rect& rect);

    const std::vector<Operation>& operations() const { return operations_; }

private:
    Rect bounds_;
    BezierPath path_;
    Color fillColor_ = Color::black();
    Color strokeColor_ = Color::black();
    double lineWidth_ = 1.0;
    std::vector<Operation> operations_;
};

}  // namespace platform::ui
