#pragma once

#include <stdexcept>
#include <string>

namespace platform::ui {

// Thrown where the toolkit meets a programming error that the real toolkit answers by
// raising (an inconsistent batch of table updates, a scroll to a row that does not
// exist). It is a bug in the caller: nothing in the library catches it.
class InternalInconsistencyException : public std::logic_error {
public:
    explicit InternalInconsistencyException(const std::string& message)
        : std::logic_error(message) {}
};

}  // namespace platform::ui
