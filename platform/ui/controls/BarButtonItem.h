#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/text/TextAttributes.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui {

class View;

enum class BarButtonItemStyle { plain, done };

enum class BarButtonSystemItem {
    done, cancel, edit, save, add, flexibleSpace, fixedSpace, compose, reply, action, organize, bookmarks,
    search, refresh, stop, camera, trash, play, pause, rewind, fastForward, undo, redo, close
};

// A button of a navigation bar or toolbar: a title, an image, a system item or a custom
// view, with an action. press() is what a tap on it does.
class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
    using Action = std::function<void(BarButtonItem&)>;

    BarButtonItem() = default;
    static std::shared_ptr<BarButtonItem> withTitle(std::string title, BarButtonItemStyle style, Action action = {});
    static std::shared_ptr<BarButtonItem> withImage(Image image, BarButtonItemStyle style, Action action = {});
    static std::shared_ptr<BarButtonItem> withSystemItem(BarButtonSystemItem item, Action action = {});
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);

    std::optional<std::string> title;
    std::optional<Image> image;
    BarButtonItemStyle style = BarButtonItemStyle::plain;
    std::optional<BarButtonSystemItem> systemItem;
    std::shared_ptr<View> customView;
    std::optional<Color> tintColor;
    bool isEnabled = true;
    double width = 0.0;
    int tag = 0;
    Action action;

    // Text attributes of the title by control state (ControlState bits).
    void setTitleTextAttributes(std::optional<TextAttributes> attributes, unsigned state);
    std::optional<TextAttributes> titleTextAttributes(unsigned state) const;

    bool isAccessibilityElement = true;
    std::optional<std::string> accessibilityLabel;
    std::optional<std::string> accessibilityIdentifier;

    // A tap: runs the action when enabled; false when nothing ran.
    bool press();

private:
    std::map<unsigned, TextAttributes> titleAttributes_;
};

}  // namespace platform::ui
