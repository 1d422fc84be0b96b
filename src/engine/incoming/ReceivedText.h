#pragma once

#include <string>
#include <string_view>

namespace orvanta {

// The text of a received message as it is kept and shown: no NUL (it cuts the text short in
// every C interface it reaches), no white space at either end, and every direction embedding,
// override or isolate it opens closed at its end, so that a right-to-left override cannot
// reorder whatever is shown after the message.
class ReceivedText {
public:
    ReceivedText() = delete;

    static std::string shown(std::string_view text);
};

}  // namespace orvanta
