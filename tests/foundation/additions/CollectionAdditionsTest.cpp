/*
 * Runs the array, dictionary, byte and serialization helpers on small literal values and compares
 * the exact results. Searches report a position or an empty optional, so absence is a plain result
 * and not an error, while the removing, inserting and trimming calls change the container they are
 * given, and later checks in a test build on that changed state. The last part defines two small
 * classes, one derived from the other, to show which properties reach the dictionary and in what
 * form.
 */
#include "foundation/additions/ArrayAdditions.h"
#include "foundation/additions/DataAdditions.h"
#include "foundation/additions/DictionaryAdditions.h"
#include "foundation/additions/DictionarySerializable.h"

#include <gtest/gtest.h>

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {
namespace {

using A = ArrayAdditions;

// With 2 at indexes 0 and 2 the answer is 2, so a search that stopped at the first match would
// fail here. An empty optional as the item finds nothing, while a filled one is compared by the
// value it holds.
TEST(ArrayAdditionsTest, FindGivesTheLastEqualElement) {
    const std::vector<int> numbers{2, 5, 2};
    EXPECT_EQ(A::find(numbers, 2), 2u);
    EXPECT_EQ(A::find(numbers, 5), 1u);
    EXPECT_EQ(A::find(numbers, 9), std::nullopt);
    EXPECT_EQ(A::find(numbers, std::string("2")), std::nullopt);  // another type never matches
    EXPECT_EQ(A::find(numbers, std::optional<int>()), std::nullopt);
    EXPECT_EQ(A::find(numbers, std::optional<int>(5)), 1u);
    EXPECT_EQ(A::find(std::vector<int>{}, 1), std::nullopt);

    // A mixed array: only elements of the item's type are compared.
    const std::vector<std::any> mixed{std::string("a"), 1, std::string("b"), 1.0, std::string("a")};
    EXPECT_EQ(A::find(mixed, std::string("a")), 4u);
    // The int 1 and the double 1.0 are equal as numbers but differ in type, so each finds its own
    // slot, 1 and 3.
    EXPECT_EQ(A::find(mixed, 1), 1u);
    EXPECT_EQ(A::find(mixed, 1.0), 3u);
    EXPECT_EQ(A::find(mixed, 2), std::nullopt);

    // Objects compare by identity.
    auto first = std::make_shared<int>(7);
    auto twin = std::make_shared<int>(7);
    const std::vector<std::shared_ptr<int>> objects{first, twin};
    EXPECT_EQ(A::find(objects, twin), 1u);
    // A new object holding 7 is not found although both stored objects hold 7, because the
    // pointers differ.
    EXPECT_EQ(A::find(objects, std::make_shared<int>(7)), std::nullopt);
}

// The vector is edited in place. Removing 2 from {2, 5, 2} drops index 2 and leaves the earlier 2,
// and removing a value that is absent, or from an empty vector, changes nothing.
TEST(ArrayAdditionsTest, RemoveTakesAtMostTheLastEqualElement) {
    std::vector<int> numbers{2, 5, 2};
    A::remove(numbers, 2);
    EXPECT_EQ(numbers, (std::vector<int>{2, 5}));
    A::remove(numbers, 9);
    EXPECT_EQ(numbers, (std::vector<int>{2, 5}));
    A::remove(numbers, 2);
    A::remove(numbers, 5);
    EXPECT_TRUE(numbers.empty());
    A::remove(numbers, 5);
    EXPECT_TRUE(numbers.empty());
}

// The vector must already be sorted by the same predicate, since each comparison discards one side
// of the remaining range. An equal element ends the search at its own index, as 3 does at 1.
TEST(ArrayAdditionsTest, InsertionIndexBisects) {
    const auto less = [](int a, int b) { return a < b; };
    const std::vector<int> sorted{1, 3, 5};
    EXPECT_EQ(A::insertionIndexOf(std::vector<int>{}, 4, less), 0u);
    EXPECT_EQ(A::insertionIndexOf(sorted, 4, less), 2u);
    EXPECT_EQ(A::insertionIndexOf(sorted, 3, less), 1u);
    EXPECT_EQ(A::insertionIndexOf(sorted, 6, less), 3u);
    EXPECT_EQ(A::insertionIndexOf(sorted, 0, less), 0u);

    std::vector<int> numbers{1, 3, 5};
    A::insertBefore(numbers, 4, less);
    EXPECT_EQ(numbers, (std::vector<int>{1, 3, 4, 5}));
    A::insertBefore(numbers, 0, less);
    A::insertBefore(numbers, 9, less);
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 3, 4, 5, 9}));

    // The predicate is asked "probe before element" first, then "element before probe".
    std::vector<std::pair<int, int>> asked;
    const auto recording = [&asked](int a, int b) {
        asked.emplace_back(a, b);
        return a < b;
    };
    EXPECT_EQ(A::insertionIndexOf(sorted, 4, recording), 2u);
    // Here the probe is the array's middle element. 3 before 4 holds, so the search moves right
    // after one question; 5 before 4 fails, so the reverse is asked, and 4 before 5 moves it left,
    // closing the range at index 2.
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{3, 4}, {5, 4}, {4, 5}}));

    // Equal ranks: it lands in front of the equal element the search meets.
    using Item = std::pair<int, char>;
    const auto byRank = [](const Item& a, const Item& b) { return a.first < b.first; };
    std::vector<Item> items{{1, 'a'}, {2, 'b'}, {3, 'c'}};
    A::insertBefore(items, Item{2, 'x'}, byRank);
    EXPECT_EQ(items, (std::vector<Item>{{1, 'a'}, {2, 'x'}, {2, 'b'}, {3, 'c'}}));
}

TEST(ArrayAdditionsTest, CountsPresentValuesAndLastElement) {
    EXPECT_EQ(A::countOfNonNil(std::vector<std::optional<std::string>>{"a", std::nullopt, "b", std::nullopt}), 2u);
    EXPECT_EQ(A::countOfNonNil(std::vector<std::optional<int>>{}), 0u);
    EXPECT_EQ(A::countOfNonNil(std::vector<std::shared_ptr<int>>{nullptr, std::make_shared<int>(1)}), 1u);
    EXPECT_EQ(A::countOfNonNil(std::vector<std::string>{"", "x"}), 2u);
    // An empty any counts as absent, but one that holds a nullptr does contain a value and is
    // counted, so this gives 2. Empty strings above are present values in the same way.
    EXPECT_EQ(A::countOfNonNil(std::vector<std::any>{std::any(), std::any(nullptr), 3}), 2u);

    EXPECT_EQ(A::lastElement(std::vector<int>{}), std::nullopt);
    EXPECT_EQ(A::lastElement(std::vector<int>{1, 2}), 2);
}

// The test is for equality with the maximum, not for reaching or passing it. A map of three with a
// maximum of 2 is left whole, so a map that has once grown past its limit is no longer trimmed.
TEST(DictionaryAdditionsTest, ClearIfReachedCountDropsOneEntryAtExactlyMax) {
    std::map<std::string, int> two{{"a", 1}, {"b", 2}};
    DictionaryAdditions::clearIfReachedCount(two, 2);
    EXPECT_EQ(two, (std::map<std::string, int>{{"b", 2}}));
    DictionaryAdditions::clearIfReachedCount(two, 2);
    EXPECT_EQ(two.size(), 1u);
    std::map<std::string, int> three{{"a", 1}, {"b", 2}, {"c", 3}};
    DictionaryAdditions::clearIfReachedCount(three, 2);
    EXPECT_EQ(three.size(), 3u);
    DictionaryAdditions::clearIfReachedCount(three, 0);
    DictionaryAdditions::clearIfReachedCount(three, -3);
    EXPECT_EQ(three.size(), 3u);

    // Used before each insertion, it bounds a cache.
    std::map<std::string, int> cache;
    // At 250 entries the call drops one, leaving 249, and the insertion brings it back to 250. The
    // call has to come before the insertion, or the newest key could be the one dropped.
    for (int i = 0; i < 1000; ++i) {
        DictionaryAdditions::clearIfReachedCount(cache, 250);
        cache["key" + std::to_string(i)] = i;
        ASSERT_LE(cache.size(), 250u);
    }
    EXPECT_EQ(cache.at("key999"), 999);
}

TEST(DataAdditionsTest, HexStringIsTwoLowerCaseDigitsPerByte) {
    EXPECT_EQ(DataAdditions::hexString(std::vector<std::uint8_t>{0, 171, 16}), "00ab10");
    EXPECT_EQ(DataAdditions::hexString(std::vector<std::uint8_t>{}), "");
    EXPECT_EQ(DataAdditions::hexString(std::vector<std::uint8_t>{255, 1}), "ff01");
    // The length is passed explicitly, and 0x80 is negative where char is signed, so the byte must
    // be treated as unsigned to give two digits.
    EXPECT_EQ(DataAdditions::hexString(std::string_view("\x7f\x80", 2)), "7f80");
}

class Base : public DictionarySerializable {
public:
    std::string inherited = "base";
    std::vector<StoredProperty> storedProperties() const override { return {property("inherited", inherited)}; }
};

class Record : public Base {
public:
    std::string name = "log";
    std::optional<std::string> note;
    int count = 3;
    std::optional<int> level = 2;
    // This override replaces the base's list and does not extend it, which is why "inherited" is
    // missing from the result.
    std::vector<StoredProperty> storedProperties() const override {
        return {property("name", name), property("note", note), property("count", count), property("level", level),
                property("", 9)};
    }
};

TEST(DictionarySerializableTest, OwnStoredPropertiesWithOptionalsUnwrapped) {
    const auto dictionary = Record().serializeToDictionary();
    // Five properties are listed and four entries come out; the four named ones are looked up
    // below.
    ASSERT_EQ(dictionary.size(), 4u);
    EXPECT_EQ(std::any_cast<std::string>(dictionary.at("name")), "log");
    // An empty optional keeps its key and is stored as a nullptr, so a reader can tell an unset
    // property from an unknown one.
    EXPECT_EQ(dictionary.at("note").type(), typeid(std::nullptr_t));
    EXPECT_EQ(std::any_cast<int>(dictionary.at("count")), 3);
    // The cast names int, not optional<int>, and any_cast throws on a different type, so this
    // passes only if the value was unwrapped before it was stored.
    EXPECT_EQ(std::any_cast<int>(dictionary.at("level")), 2);
    EXPECT_EQ(dictionary.count("inherited"), 0u);
}

}  // namespace
}  // namespace orvanta
