/*
 * Points descriptor 2 at a pipe and later puts it back: make() opens the pipe, redirect() keeps a
 * duplicate of the old descriptor in saved_, and the destructor restores descriptor 2 from it.
 */
#include "examples/console/StandardErrorCapture.h"

#include <cstdio>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

namespace orvanta::console {

std::unique_ptr<StandardErrorCapture> StandardErrorCapture::make() {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) return nullptr;
    std::unique_ptr<StandardErrorCapture> capture(new StandardErrorCapture());
    capture->read_ = ends[0];
    capture->write_ = ends[1];
    return capture;
}

StandardErrorCapture::~StandardErrorCapture() {
    if (saved_ >= 0) {
        std::cerr.flush();
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    // A writer still blocked on a full pipe gets an error once its reading end is gone.
    if (write_ >= 0) ::close(write_);
    if (read_ >= 0) ::close(read_);
}

bool StandardErrorCapture::redirect() {
    if (saved_ >= 0) return true;
    if (write_ < 0) return false;
    // The duplicate is numbered 3 or higher, clear of the standard streams. It must exist before
    // dup2, which closes the old descriptor 2 and would leave nothing to restore.
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0) return false;
    std::cerr.flush();
    std::fflush(stderr);
    if (::dup2(write_, STDERR_FILENO) < 0) {
        ::close(saved);
        return false;
    }
    saved_ = saved;
    return true;
}

}  // namespace orvanta::console
