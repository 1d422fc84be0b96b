#pragma once

#include <memory>

namespace orvanta::console {

// Takes the process's standard error off the terminal while the console draws its screen there:
// what the platform and the library write to it (a warning, -v's log lines) would be written
// across the frame and scroll it. Once redirected, standard error is a pipe whose lines the
// console reads (readFd) and shows on its status line; it is the terminal again when this goes.
class StandardErrorCapture {
public:
    // The pipe, standard error untouched until redirect(); none when it cannot be made.
    static std::unique_ptr<StandardErrorCapture> make();
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // From now on standard error goes to the pipe; false when it could not be redirected.
    bool redirect();
    // What was written to standard error comes out here.
    int readFd() const { return read_; }

private:
    StandardErrorCapture() = default;

    int read_ = -1;
    int write_ = -1;
    // Standard error as it was (the terminal), while it is redirected.
    int saved_ = -1;
};

}  // namespace orvanta::console
