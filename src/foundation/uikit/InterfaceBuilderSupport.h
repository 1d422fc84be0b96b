#pragma once

#include "platform/ui/Geometry.h"

#include <memory>
#include <string>

namespace platform::ui {
class StoryboardSegue;
class View;
class ViewController;
}  // namespace platform::ui

namespace orvanta {

// What the library's interface resources (storyboard scenes and nibs) rely on: the view
// properties they set by key ("cornerRadius", "borderWidth", "borderColor", "className")
// and the classes they name, found under the library's module as "OrvantaMessaging.<class>"
// ("TopAlignedLabel", "UIReplaceSegue").
class InterfaceBuilderSupport {
public:
    InterfaceBuilderSupport() = delete;

    static constexpr const char* moduleName = "OrvantaMessaging";

    // Registers the keys and classes; once per process, from any thread.
    static void registerAll();

    // A new view of a registered view class; none for a name nobody registered.
    static std::shared_ptr<platform::ui::View> makeView(const std::string& qualifiedClassName,
                                                        const platform::ui::Rect& frame = {});
    // A new segue of a registered segue class; none for a name nobody registered.
    static std::shared_ptr<platform::ui::StoryboardSegue> makeSegue(
        const std::string& qualifiedClassName, const std::string& identifier,
        std::shared_ptr<platform::ui::ViewController> source,
        std::shared_ptr<platform::ui::ViewController> destination);
};

}  // namespace orvanta
