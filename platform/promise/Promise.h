#pragma once

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Error.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::promise {

using foundation::Error;

// The value of a promise whose work has no result.
struct Void {
    bool operator==(const Void&) const = default;
};

template <typename T>
class Promise;

namespace detail {
template <typename R>
struct PromiseResult {
    using type = R;
    static constexpr bool isPromise = false;
};
template <typename U>
struct PromiseResult<Promise<U>> {
    using type = U;
    static constexpr bool isPromise = true;
};
template <>
struct PromiseResult<void> {
    using type = Void;
    static constexpr bool isPromise = false;
};
}  // namespace detail

// A value that arrives later, or an error. The first outcome wins: later resolve/reject calls
// are ignored. then/catchError handlers run on the queue they name (the main queue by default),
// always posted, never inline. Copies share the same outcome.
template <typename T>
class Promise {
public:
    using Value = T;

    Promise() : state_(std::make_shared<State>()) {}

    static Promise resolved(T value) {
        Promise promise;
        promise.resolve(std::move(value));
        return promise;
    }
    static Promise rejected(Error error) {
        Promise promise;
        promise.reject(std::move(error));
        return promise;
    }

    // True when this call settled the promise.
    bool resolve(T value) const { return settle(std::move(value), std::nullopt); }
    bool reject(Error error) const { return settle(std::nullopt, std::move(error)); }

    bool isPending() const {
        std::lock_guard lock(state_->mutex);
        return !state_->settled;
    }
    std::optional<T> value() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }
    std::optional<Error> error() const {
        std::lock_guard lock(state_->mutex);
        return state_->error;
    }

    // On a value, runs work(value) on queue. work returns a value, a Promise (whose outcome
    // becomes this one's) or nothing (a Promise<Void>). An error passes through untouched.
    template <typename F>
    auto then(const dispatch::Queue& queue, F work) const {
        using R = std::invoke_result_t<F, const T&>;
        using Traits = detail::PromiseResult<R>;
        Promise<typename Traits::type> next;
        observe(
            [queue, work = std::move(work), next](const T& value) mutable {
                queue.async([work = std::move(work), next, value]() mutable {
                    if constexpr (std::is_void_v<R>) {
                        work(value);
                        next.resolve(Void{});
                    } else if constexpr (Traits::isPromise) {
                        work(value).observe([next](const auto& result) { next.resolve(result); },
                                            [next](const Error& error) { next.reject(error); });
                    } else {
                        next.resolve(work(value));
                    }
                });
            },
            [next](const Error& error) { next.reject(error); });
        return next;
    }
    template <typename F>
    auto then(F work) const {
        return then(dispatch::Queue::main(), std::move(work));
    }

    // On an error, runs handler(error) on queue; the returned promise settles as this one did,
    // after the handler has run.
    Promise catchError(const dispatch::Queue& queue, std::function<void(const Error&)> handler) const {
        Promise next;
        observe([next](const T& value) { next.resolve(value); },
                [queue, handler = std::move(handler), next](const Error& error) {
                    queue.async([handler, next, error] {
                        if (handler) handler(error);
                        next.reject(error);
                    });
                });
        return next;
    }
    Promise catchError(std::function<void(const Error&)> handler) const {
        return catchError(dispatch::Queue::main(), std::move(handler));
    }

    // Runs on the thread that settles the promise (or at once, when it already is settled).
    void observe(std::function<void(const T&)> onValue, std::function<void(const Error&)> onError) const {
        std::unique_lock lock(state_->mutex);
        if (!state_->settled) {
            state_->observers.push_back({std::move(onValue), std::move(onError)});
            return;
        }
        lock.unlock();
        deliver(onValue, onError);
    }

private:
    template <typename U>
    friend class Promise;

    struct Observer {
        std::function<void(const T&)> onValue;
        std::function<void(const Error&)> onError;
    };
    struct State {
        std::mutex mutex;
        bool settled = false;
        std::optional<T> value;
        std::optional<Error> error;
        std::vector<Observer> observers;
    };

    bool settle(std::optional<T> value, std::optional<Error> error) const {
        std::vector<Observer> observers;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->settled) return false;
            state_->settled = true;
            state_->value = std::move(value);
            state_->error = std::move(error);
            observers.swap(state_->observers);
        }
        for (auto& observer : observers) deliver(observer.onValue, observer.onError);
        return true;
    }

    // Only called once settled; the outcome never changes afterwards.
    void deliver(const std::function<void(const T&)>& onValue,
                 const std::function<void(const Error&)>& onError) const {
        if (state_->value) {
            if (onValue) onValue(*state_->value);
        } else if (state_->error) {
            if (onError) onError(*state_->error);
        }
    }

    std::shared_ptr<State> state_;
};

// Resolves with both values once both have resolved; rejects with the first error.
template <typename A, typename B>
Promise<std::pair<A, B>> zip(const Promise<A>& first, const Promise<B>& second) {
    struct Pair {
        std::mutex mutex;
        std::optional<A> a;
        std::optional<B> b;
    };
    Promise<std::pair<A, B>> result;
    auto pair = std::make_shared<Pair>();
    auto complete = [result, pair] {
        std::optional<std::pair<A, B>> both;
        {
            std::lock_guard lock(pair->mutex);
            if (pair->a && pair->b) both.emplace(*pair->a, *pair->b);
        }
        if (both) result.resolve(std::move(*both));
    };
    auto fail = [result](const Error& error) { result.reject(error); };
    first.observe(
        [pair, complete](const A& value) {
            {
                std::lock_guard lock(pair->mutex);
                pair->a = value;
            }
            complete();
        },
        fail);
    second.observe(
        [pair, complete](const B& value) {
            {
                std::lock_guard lock(pair->mutex);
                pair->b = value;
            }
            complete();
        },
        fail);
    return result;
}

}  // namespace platform::promise
