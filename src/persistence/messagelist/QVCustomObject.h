#pragma once

#include <string>

namespace orvanta {

// A row of the message list that has no stored record, such as the unread divider. The list
// holds it by identity and never looks inside; its description only goes to debug logs.
class QVCustomObject {
public:
    virtual ~QVCustomObject() = default;

    virtual std::string description() const;
};

}  // namespace orvanta
