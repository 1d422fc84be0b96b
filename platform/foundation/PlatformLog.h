#pragma once

#include <functional>
#include <string_view>

namespace platform::foundation {

// The platform layer cannot reach the library's log manager; the library installs a sink.
enum class PlatformLogLevel { Debug, Info, Warning, Error };

using PlatformLogSink = std::function<void(PlatformLogLevel, std::string_view)>;

// Replaces the sink (an empty function silences the platform layer, the default).
void setPlatformLogSink(PlatformLogSink sink);
// Hands text to the sink on the calling thread; never holds a lock while the sink runs.
void platformLog(PlatformLogLevel level, std::string_view text);

}  // namespace platform::foundation
