#pragma once

namespace orvanta {

// The identifier of the library's own resource bundle (its Info.json, string tables, images).
inline constexpr const char* bundleIdentifier = "com.tidewell.Orvanta";

}  // namespace orvanta
