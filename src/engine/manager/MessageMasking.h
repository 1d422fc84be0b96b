#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// What a text the consumer typed becomes before it may leave the device, from the masking
// settings. Every road on which typed text leaves the device uses it. No state.
class MessageMasking {
public:
    // How a typed text was masked.
    enum class MaskingType { realTimeMasking, clientSideMasking, notMasked };
    // What a typed text becomes: messageText is stored and shown, sendText leaves the device.
    struct MaskingDecision {
        MaskingType maskingType = MaskingType::notMasked;
        std::string messageText;
        std::string sendText;
    };

    // The masking decision for a text the consumer typed. Nothing (and an ERROR line) when
    // masking is on and its pattern is empty or does not compile: such a text must be neither
    // sent nor stored.
    std::optional<MaskingDecision> validateMessageMasking(const std::string& text);
    // Every literal occurrence of each match, in order, replaced by as many "*" as it has
    // characters.
    static std::string maskTextForMatch(const std::vector<std::string>& matches, const std::string& original);

private:
    // The client-only part of the masking decision; nothing when its pattern is empty or does
    // not compile.
    std::optional<MaskingDecision> validateMessageMaskingForUnauthenticated(const std::string& text);
};

std::string_view rawValue(MessageMasking::MaskingType type);

}  // namespace orvanta
