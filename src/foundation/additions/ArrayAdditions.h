#pragma once

#include <any>
#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace orvanta {

// What the library adds to arrays: finding and removing by equality, sorted insertion,
// counting present values.
class ArrayAdditions {
public:
    ArrayAdditions() = delete;

    // Index of the last element equal to item (not the first). Elements of another type than
    // the item never match (in an array of std::any, only those holding the item's type can);
    // an empty optional item matches nothing.
    template <typename E, typename T>
    static std::optional<std::size_t> find(const std::vector<E>& array, const T& item) {
        if constexpr (IsOptional<T>::value) {
            if (!item.has_value()) return std::nullopt;
            return find(array, item.value());
        } else {
            std::optional<std::size_t> found;
            for (std::size_t index = 0; index < array.size(); ++index) {
                if (matches(array[index], item)) found = index;
            }
            return found;
        }
    }

    // Removes the element find() gives, if any: at most one per call.
    template <typename E, typename T>
    static void remove(std::vector<E>& array, const T& item) {
        if (const auto index = find(array, item)) {
            array.erase(array.begin() + static_cast<std::ptrdiff_t>(*index));
        }
    }

    // Where element belongs in an array sorted by isOrderedBefore (bisection): the index of an
    // element that ranks equal with it, when the search meets one, else the first position whose
    // element is not before it.
    template <typename E, typename Before>
    static std::size_t insertionIndexOf(const std::vector<E>& array, const E& element, Before&& isOrderedBefore) {
        std::ptrdiff_t lo = 0;
        std::ptrdiff_t hi = static_cast<std::ptrdiff_t>(array.size()) - 1;
        while (lo <= hi) {
            const std::ptrdiff_t mid = lo + (hi - lo) / 2;
            const E& probe = array[static_cast<std::size_t>(mid)];
            if (isOrderedBefore(probe, element)) {
                lo = mid + 1;
            } else if (isOrderedBefore(element, probe)) {
                hi = mid - 1;
            } else {
                return static_cast<std::size_t>(mid);
            }
        }
        return static_cast<std::size_t>(lo);
    }

    template <typename E, typename Before>
    static void insertBefore(std::vector<E>& array, E element, Before&& isOrderedBefore) {
        const std::size_t index = insertionIndexOf(array, element, std::forward<Before>(isOrderedBefore));
        array.insert(array.begin() + static_cast<std::ptrdiff_t>(index), std::move(element));
    }

    // Present values: optionals with a value, non-null pointers, non-empty std::any; every
    // element of any other type.
    template <typename E>
    static std::size_t countOfNonNil(const std::vector<E>& array) {
        std::size_t count = 0;
        for (const E& element : array) {
            if (isPresent(element)) ++count;
        }
        return count;
    }

    template <typename E>
    static std::optional<E> lastElement(const std::vector<E>& array) {
        if (array.empty()) return std::nullopt;
        return array.back();
    }

private:
    template <typename>
    struct IsOptional : std::false_type {};
    template <typename U>
    struct IsOptional<std::optional<U>> : std::true_type {};

    template <typename>
    struct IsSmartPointer : std::false_type {};
    template <typename U>
    struct IsSmartPointer<std::shared_ptr<U>> : std::true_type {};
    template <typename U, typename D>
    struct IsSmartPointer<std::unique_ptr<U, D>> : std::true_type {};

    template <typename E, typename T>
    static bool matches(const E& element, const T& item) {
        if constexpr (std::is_same_v<E, std::any>) {
            const T* held = std::any_cast<T>(&element);
            if constexpr (std::equality_comparable<T>) {
                return held != nullptr && *held == item;
            } else {
                return false;
            }
        } else if constexpr (IsOptional<E>::value) {
            return element.has_value() && matches(*element, item);
        } else if constexpr (std::equality_comparable_with<E, T>) {
            return element == item;
        } else {
            return false;
        }
    }

    template <typename E>
    static bool isPresent(const E& element) {
        if constexpr (IsOptional<E>::value) {
            return element.has_value();
        } else if constexpr (std::is_same_v<E, std::any>) {
            return element.has_value();
        } else if constexpr (std::is_pointer_v<E> || std::is_null_pointer_v<E>) {
            return element != nullptr;
        } else if constexpr (IsSmartPointer<E>::value) {
            return element != nullptr;
        } else {
            return true;
        }
    }
};

}  // namespace orvanta
