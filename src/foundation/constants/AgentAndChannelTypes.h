#pragma once

namespace orvanta {

// Declared with the protocol's vocabulary; no code of the library refers to them yet.
enum class TokenType { regular, voip };

enum class AgentState { ONLINE, OFFLINE, AWAY, BACK_SOON };

enum class ChannelType { MESSAGING, LIVECHAT };

enum class InactivityState { CONVERSATIONS_SCREEN_NOT_ACTIVE };

}  // namespace orvanta
