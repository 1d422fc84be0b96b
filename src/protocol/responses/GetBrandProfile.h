#pragma once

#include "protocol/GeneralResponse.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// The answer to the brand-profile request: one brand's profile.
class GetBrandProfile : public GeneralResponse {
public:
    class Body {
    public:
        Body(std::optional<std::string> brandId, std::optional<std::string> name, std::optional<std::string> description,
             std::optional<std::string> category, std::optional<double> dateJoined, std::optional<double> lastUpdated,
             std::optional<std::string> logoImg, std::optional<std::string> backgroundImg,
             std::optional<std::vector<std::string>> skillIds, std::shared_ptr<const nlohmann::json> defaultTTRs,
             std::shared_ptr<Delay> delay)
            : brandId(std::move(brandId)),
              name(std::move(name)),
              description(std::move(description)),
              category(std::move(category)),
              dateJoined(dateJoined),
              lastUpdated(lastUpdated),
              logoImg(std::move(logoImg)),
              backgroundImg(std::move(backgroundImg)),
              skillIds(std::move(skillIds)),
              defaultTTRs(std::move(defaultTTRs)),
              delay(std::move(delay)) {}

        std::optional<std::string> brandId;
        std::optional<std::string> name;
        std::optional<std::string> description;
        std::optional<std::string> category;
        std::optional<double> dateJoined;   // seconds since 1970
        std::optional<double> lastUpdated;  // seconds since 1970
        std::optional<std::string> logoImg;
        std::optional<std::string> backgroundImg;
        // "SkillIds" on the wire, with a capital S.
        std::optional<std::vector<std::string>> skillIds;
        // The "defaultTTRs" object as received; null when absent.
        std::shared_ptr<const nlohmann::json> defaultTTRs;
        // tillWhen is taken only as a whole number in the signed 64-bit range.
        std::shared_ptr<Delay> delay;
    };

    explicit GetBrandProfile(const nlohmann::json& jsonDict);

    std::shared_ptr<Body> body;

    std::string responseDescription() const override;
};

}  // namespace orvanta
