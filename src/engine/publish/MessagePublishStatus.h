#pragma once

#include <string_view>

namespace orvanta {

// The status an accept-status report carries.
enum class MessagePublishStatus { Read, Accepted, Viewd, Error, Action };

std::string_view rawValue(MessagePublishStatus status);

}  // namespace orvanta
