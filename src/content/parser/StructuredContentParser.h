#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string_view>

namespace orvanta {

class StructuredContentAction;
class StructuredContentClick;
class StructuredContentItem;
class StructuredContentItemContainer;
class StructuredContentLayoutItem;
class StructuredContentStyle;

// Turns the JSON of an agent's card into its element tree. Lenient: a value counts only when it
// has the expected JSON type, a refused object is an absent result, and the reason is logged.
// Cards are untrusted: objects and arrays nest at most maxNestingDepth levels (the card's own
// object is level 1); an element or metadata list below that is refused, and no step of the
// parse descends further.
class StructuredContentParser {
public:
    static constexpr int maxNestingDepth = 32;

    struct JsonKeys {
        static constexpr const char* type = "type";
        static constexpr const char* elements = "elements";
        static constexpr const char* text = "text";
        static constexpr const char* title = "title";
        static constexpr const char* tooltip = "tooltip";
        static constexpr const char* rtl = "rtl";
        static constexpr const char* actions = "actions";
        static constexpr const char* metadata = "metadata";
        static constexpr const char* click = "click";
        static constexpr const char* style = "style";
        static constexpr const char* bold = "bold";
        static constexpr const char* italic = "italic";
        static constexpr const char* color = "color";
        static constexpr const char* backgroundColor = "background-color";
        static constexpr const char* size = "size";
        static constexpr const char* url = "url";
        static constexpr const char* uri = "uri";
        static constexpr const char* longtitude = "lo";
        static constexpr const char* latitude = "la";
        static constexpr const char* ios = "ios";
    };

    StructuredContentParser() = delete;

    // The card's container, or none when its top level is refused.
    static std::shared_ptr<StructuredContentItemContainer> getStructuredContentLayoutContainer(const nlohmann::json& fromJson);
    // The same from JSON text, read with bounded size and depth (never by a recursive parser).
    static std::shared_ptr<StructuredContentItemContainer> getStructuredContentLayoutContainerFromText(std::string_view text);

    // Makes the protocol layer parse received cards here, and lets the store archive them.
    static void install();

private:
    static std::shared_ptr<StructuredContentLayoutItem> getStructuredContentLayoutItem(const nlohmann::json& fromJson,
                                                                                       int depth);
    static std::shared_ptr<StructuredContentItem> getStructuredContentItem(const nlohmann::json& from, int depth);
    static std::shared_ptr<StructuredContentClick> getStructuredContentClick(const nlohmann::json& from, int depth);
    static std::shared_ptr<StructuredContentAction> getStructuredContentAction(const nlohmann::json& from);
    static std::shared_ptr<StructuredContentStyle> getStructuredContentStyle(const nlohmann::json& from);
};

}  // namespace orvanta
