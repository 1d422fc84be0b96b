#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta::backend {

// Strict reading of JSON request bodies. Every check throws ApiError(400) whose reason names the
// member by its path (for example "body.event.message"), so that a wrong request fails loudly.
class JsonFields {
public:
    static constexpr std::size_t MaxBodyBytes = std::size_t{1} << 20;

    // The body as JSON (bounded in size and depth); it must be an object unless allowArray.
    static nlohmann::json parse(const std::string& body, std::string_view what, bool allowArray = false);

    // Refuses members other than the allowed ones.
    static void onlyMembers(const nlohmann::json& object, std::initializer_list<std::string_view> allowed,
                            std::string_view path);

    static const nlohmann::json& required(const nlohmann::json& object, std::string_view key, std::string_view path);
    static std::string string(const nlohmann::json& object, std::string_view key, std::string_view path);
    static std::optional<std::string> optionalString(const nlohmann::json& object, std::string_view key,
                                                     std::string_view path);
    static std::int64_t integer(const nlohmann::json& object, std::string_view key, std::string_view path);
    static std::optional<std::int64_t> optionalInteger(const nlohmann::json& object, std::string_view key,
                                                       std::string_view path);
    static std::optional<double> optionalNumber(const nlohmann::json& object, std::string_view key,
                                                std::string_view path);
    static bool boolean(const nlohmann::json& object, std::string_view key, std::string_view path);
    static std::optional<bool> optionalBoolean(const nlohmann::json& object, std::string_view key,
                                               std::string_view path);
    static const nlohmann::json& object(const nlohmann::json& object, std::string_view key, std::string_view path);
    static const nlohmann::json& array(const nlohmann::json& object, std::string_view key, std::string_view path);

    // "path.key", or "key" when path is empty.
    static std::string join(std::string_view path, std::string_view key);
};

}  // namespace orvanta::backend
