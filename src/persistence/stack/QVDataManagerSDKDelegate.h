#pragma once

namespace orvanta {

// The data manager's delegate slot. Nothing in the library adopts it or calls through it; the
// manager holds it weakly and forgets it in clearManager().
class QVDataManagerSDKDelegate {
public:
    virtual ~QVDataManagerSDKDelegate() = default;
};

}  // namespace orvanta
