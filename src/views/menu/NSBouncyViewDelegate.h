#pragma once

namespace orvanta {

// Told when the elastic panel leaves the ground (true) and when it is back (false).
class NSBouncyViewDelegate {
public:
    virtual ~NSBouncyViewDelegate() = default;
    virtual void bouncyViewIsShown(bool isShown) = 0;
};

}  // namespace orvanta
