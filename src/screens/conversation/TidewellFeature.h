#pragma once

namespace orvanta {

// Features the account configuration can switch on or off for the conversation screen.
enum class TidewellFeature { photoSharing };

}  // namespace orvanta
