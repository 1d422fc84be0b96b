/*
 * Lets a scroll button report a press to an object it holds weakly.
 */
#pragma once

namespace orvanta {

class QVScrollButtonDelegate {
public:
    virtual ~QVScrollButtonDelegate() = default;
    virtual void QVScrollButtonDidPress() = 0;
};

}  // namespace orvanta
