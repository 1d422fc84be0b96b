/*
 * Describes one dialog of a conversation as plain values. Each member is optional, so a reader can
 * tell a member that was not given from an empty or false one.
 */
#pragma once

#include "protocol/GeneralResponse.h"

#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// One dialog of a conversation.
class GeneralResponse::Dialog {
public:
    Dialog(std::optional<std::string> dialogId, std::optional<std::vector<std::string>> participants,
           std::optional<std::string> dialogType, std::optional<std::string> channelType, std::optional<bool> open)
        : dialogId(std::move(dialogId)),
          participants(std::move(participants)),
          dialogType(std::move(dialogType)),
          channelType(std::move(channelType)),
          open(open) {}

    std::optional<std::string> dialogId;
    // None means no list was given, which differs from an empty list.
    std::optional<std::vector<std::string>> participants;
    std::optional<std::string> dialogType;
    // "MESSAGING" and "COBROWSE" are the ones the engine knows.
    std::optional<std::string> channelType;
    // Test for a value first: none is neither open nor closed.
    std::optional<bool> open;
};

}  // namespace orvanta
