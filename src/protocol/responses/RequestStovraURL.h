#pragma once

#include "protocol/GeneralResponse.h"

#include <memory>
#include <string>

namespace orvanta {

// The answer to an upload or download address request of the object store: the file's path and
// the two values of the temporary address signature. All three or nothing.
class RequestStovraURL : public GeneralResponse {
public:
    class Body {
    public:
        Body(std::string relativePath, std::string tempURLSig, std::string tempURLExpiry)
            : relativePath(std::move(relativePath)),
              tempURLSig(std::move(tempURLSig)),
              tempURLExpiry(std::move(tempURLExpiry)) {}

        std::string relativePath;
        std::string tempURLSig;
        // The expiry text as sent.
        std::string tempURLExpiry;
    };

    explicit RequestStovraURL(const nlohmann::json& jsonDict);

    std::shared_ptr<Body> body;

    std::string responseDescription() const override;
};

}  // namespace orvanta
