#pragma once

#include <string>

namespace platform::ui {

class View;

// A text picture of a view tree, one view per line, indented by depth:
//   Label (16 8; 200 20) text="Hello" a11y="Greeting"
// with " hidden" and " alpha=0.5" where they apply. Tests read it; the console demo
// prints it.
class ViewDump {
public:
    struct Options {
        bool includeHidden = true;  // hidden views (and their subviews) are listed
        int maxDepth = -1;          // -1: no limit
    };

    static std::string describe(const View& root);
    static std::string describe(const View& root, const Options& options);
    // One line for one view, without indentation.
    static std::string line(const View& view);
};

}  // namespace platform::ui
