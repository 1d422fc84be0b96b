/*
 * Holds either a T or a foundation::Error in one variant, so callers test ok() before they take
 * value() or error(), which assert that their side is the one held.
 */
#pragma once

#include "platform/foundation/Error.h"

#include <cassert>
#include <utility>
#include <variant>

namespace platform::store {

// A value or the error that kept it from being made.
template <class T>
class Result {
public:
    // Both constructors are implicit, so a function can return a plain T or an error.
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(foundation::Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    // Moves the value out of an expiring Result, without a copy.
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    T valueOr(T fallback) const& { return ok() ? std::get<0>(state_) : std::move(fallback); }

    const foundation::Error& error() const {
        assert(!ok());
        return std::get<1>(state_);
    }

private:
    std::variant<T, foundation::Error> state_;
};

}  // namespace platform::store
