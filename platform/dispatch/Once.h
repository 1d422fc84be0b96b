#pragma once

#include <mutex>
#include <utility>

namespace platform::dispatch {

using OnceFlag = std::once_flag;

// Runs fn exactly once per flag, whichever thread comes first; the others wait for it.
template <typename Fn>
void once(OnceFlag& flag, Fn&& fn) {
    std::call_once(flag, std::forward<Fn>(fn));
}

}  // namespace platform::dispatch
