#pragma once

namespace orvanta {

// Adopted by the library's singleton managers. The library's reset calls clearManager() on
// each of them directly; the protocol only names the operation they share.
class GeneralManagerProtocol {
public:
    virtual ~GeneralManagerProtocol() = default;

    virtual void clearManager() = 0;
};

}  // namespace orvanta
