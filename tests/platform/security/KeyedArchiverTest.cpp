/*
 * Checks that objects survive the trip to bytes and back, and that damaged or forged bytes are
 * refused with a definite error. Writing runs from archivedData through a class's encode method;
 * reading looks the stored tag up in the registry and calls the decode function registered for it.
 * Small classes serve as a leaf, a tree and a cycle. Input that no encode method here would write
 * is built as ArchiveValue trees or byte by byte. The count of decoded points is a global, so the
 * fixture resets it before each test.
 */
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedArchiverCoding.h"
#include "platform/foundation/KeyedArchiverDecoder.h"
#include "platform/foundation/KeyedArchiverEncoder.h"
#include "platform/foundation/KeyedArchiverError.h"
#include "platform/foundation/KeyedArchiverRegistry.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace platform::foundation;
using Bytes = KeyedArchiver::Bytes;

// Counts entries into Point::decode, including those that end in a null result, so zero proves
// that the function was not reached.
int pointsMade = 0;

struct Point : KeyedArchiverCoding {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::string archiveClassTag() const override { return "Point"; }
    void encode(KeyedArchiverEncoder& coder) const override {
        coder.encodeInteger("x", x);
        coder.encodeInteger("y", y);
    }
    static std::shared_ptr<Point> decode(KeyedArchiverDecoder& coder) {
        ++pointsMade;
        // The optional is empty when the key is missing. The null returned for that reaches the
        // reader as ObjectRefused.
        auto x = coder.decodeInteger("x");
        auto y = coder.decodeInteger("y");
        if (!x || !y) return nullptr;  // both are required
        auto point = std::make_shared<Point>();
        point->x = *x;
        point->y = *y;
        return point;
    }
};

struct Node : KeyedArchiverCoding {
    std::string name;
    // An empty optional and an empty string are different values: the first leaves the key out of
    // the archive, the second writes it.
    std::optional<std::string> note;
    double when = 0;
    Bytes blob;
    bool flag = false;
    std::shared_ptr<Point> origin;
    std::shared_ptr<Node> next;
    std::vector<std::shared_ptr<Node>> children;
    ArchiveValue extra;
    std::string archiveClassTag() const override { return "Node"; }
    void encode(KeyedArchiverEncoder& coder) const override {
        coder.encodeString("name", name);
        if (note) coder.encodeString("note", *note);
        coder.encodeDate("when", when);
        coder.encodeData("blob", blob);
        coder.encodeBool("flag", flag);
        coder.encodeObject("origin", origin);
        // A null pointer is passed on as it is, and the reader gets null back at the end of a
        // chain.
        coder.encodeObject("next", next);
        coder.encodeObjects("children", children);
        // Null stands for no value here, so the key is left out and a reader keeps the default
        // null.
        if (!extra.isNull()) coder.encodeValue("extra", extra);
    }
    static std::shared_ptr<Node> decode(KeyedArchiverDecoder& coder) {
        // No field is required: absent keys fall back to defaults, which lets the tests forge a
        // Node holding just the one field they are about.
        auto node = std::make_shared<Node>();
        node->name = coder.decodeString("name").value_or("");
        node->note = coder.decodeString("note");
        node->when = coder.decodeDate("when").value_or(0);
        node->blob = coder.decodeData("blob").value_or(Bytes{});
        node->flag = coder.decodeBool("flag").value_or(false);
        node->origin = coder.decodeObject<Point>("origin");
        node->next = coder.decodeObject<Node>("next");
        node->children = coder.decodeObjects<Node>("children").value_or(std::vector<std::shared_ptr<Node>>{});
        // decodeValue gives a pointer, so the node takes a copy of its own.
        if (const auto* extra = coder.decodeValue("extra")) node->extra = *extra;
        return node;
    }
};

// Encodes itself inside itself: a cycle.
struct Loop : KeyedArchiverCoding, std::enable_shared_from_this<Loop> {
    std::string archiveClassTag() const override { return "Loop"; }
    // shared_from_this throws std::bad_weak_ptr unless a shared_ptr already owns the object, so a
    // Loop that is to be encoded must come from make_shared.
    void encode(KeyedArchiverEncoder& coder) const override { coder.encodeObject("self", shared_from_this()); }
};

class KeyedArchiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        pointsMade = 0;
        registry.registerClass<Point>("Point");
        registry.registerClass<Node>("Node");
        // Loop has no decode function, so a factory is given here. The class has to be registered
        // for its write to get past the tag check and on to the depth bound.
        registry.registerClass("Loop", [](KeyedArchiverDecoder&) { return std::make_shared<Loop>(); });
    }

    // EXPECT is used because the ASSERT macros work only in functions that return void. After a
    // failure the caller gets whatever value the result holds.
    Bytes archive(const KeyedArchiverCoding& root) {
        auto result = KeyedArchiver::archivedData(root, registry);
        EXPECT_TRUE(result.ok()) << (result.error ? result.error->localizedDescription() : "");
        return result.value;
    }
    // encodeValue takes no registry, so it writes a tag whether it is registered or not. The tests
    // forge objects this way.
    Bytes bytesOfValue(const ArchiveValue& value) {
        auto result = KeyedArchiver::encodeValue(value);
        EXPECT_TRUE(result.ok());
        return result.value;
    }
    // Turns a read into one number: 0 for success, otherwise the error's code. A failed read must
    // also name the archiver's domain and hand out no object, which is checked here on behalf of
    // the callers.
    long errorCode(const Bytes& bytes, const KeyedArchiverLimits& limits = {}) {
        auto result = KeyedArchiver::unarchiveObject(bytes, registry, limits);
        if (result.ok()) return 0;
        EXPECT_EQ(result.error->domain(), KeyedArchiverErrorDomain);
        EXPECT_EQ(result.object, nullptr);
        return result.error->code();
    }
    static long code(KeyedArchiverError error) { return static_cast<long>(error); }

    KeyedArchiverRegistry registry;
};

TEST_F(KeyedArchiverTest, RoundTripsAnObjectTree) {
    Node root;
    root.name = "root ✓";
    root.note = "";
    // A quarter is exact in binary, so the doubles can be compared with EXPECT_EQ.
    root.when = 1700000000.25;
    root.blob = {0, 1, 2, 255};
    root.flag = true;
    root.origin = std::make_shared<Point>();
    // A negative number and the largest 64-bit value cover the sign and the full width.
    root.origin->x = -5;
    root.origin->y = INT64_MAX;
    root.next = std::make_shared<Node>();
    root.next->name = "next";
    for (int i = 0; i < 3; ++i) {
        auto child = std::make_shared<Node>();
        child->name = "child " + std::to_string(i);
        root.children.push_back(child);
    }
    root.extra = ArchiveValue::dictionary();
    // The keys are set as list, then a, while the format accepts ascending keys only, so their
    // order has to be settled before the bytes are written.
    root.extra.set("list", ArchiveValue::array({ArchiveValue::integer(1), ArchiveValue::real(2.5), ArchiveValue()}));
    root.extra.set("a", ArchiveValue::string("text"));

    auto result = KeyedArchiver::unarchiveObject(archive(root), registry);
    ASSERT_TRUE(result.ok()) << result.error->localizedDescription();
    // The cast also checks that the tag led to the right class.
    auto node = std::dynamic_pointer_cast<Node>(result.object);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->name, root.name);
    EXPECT_EQ(node->note, std::optional<std::string>(""));
    EXPECT_EQ(node->when, root.when);
    EXPECT_EQ(node->blob, root.blob);
    EXPECT_TRUE(node->flag);
    ASSERT_TRUE(node->origin);
    EXPECT_EQ(node->origin->x, -5);
    EXPECT_EQ(node->origin->y, INT64_MAX);
    ASSERT_TRUE(node->next);
    EXPECT_EQ(node->next->name, "next");
    EXPECT_FALSE(node->next->next);
    EXPECT_FALSE(node->next->note);
    ASSERT_EQ(node->children.size(), 3u);
    EXPECT_EQ(node->children[2]->name, "child 2");
    EXPECT_EQ(node->extra, root.extra);
    // Same content, same bytes.
    EXPECT_EQ(archive(*node), archive(root));
}

TEST_F(KeyedArchiverTest, NeverMakesAnObjectFromAnUnregisteredTag) {
    // Root of an unknown class.
    auto evil = ArchiveValue::object("std::filesystem::remove_all");
    // The tag is just text to look up in the registry; with no entry there is no decode function
    // to run.
    evil.set("path", ArchiveValue::string("/"));
    EXPECT_EQ(errorCode(bytesOfValue(evil)), code(KeyedArchiverError::UnknownClass));

    // Unknown class nested in a registered one, where a Point is expected.
    auto node = ArchiveValue::object("Node");
    // The tag begins with Point, so a lookup that compared prefixes would accept it.
    auto fake = ArchiveValue::object("Pointy");
    fake.set("x", ArchiveValue::integer(1));
    fake.set("y", ArchiveValue::integer(2));
    node.set("origin", fake);
    EXPECT_EQ(errorCode(bytesOfValue(node)), code(KeyedArchiverError::UnknownClass));

    // A registered class in a place that asks for another one.
    auto wrong = ArchiveValue::object("Node");
    // Here the lookup succeeds, since Node is registered; what gets refused is the mismatch with
    // the Point asked for.
    wrong.set("origin", ArchiveValue::object("Node"));
    EXPECT_EQ(errorCode(bytesOfValue(wrong)), code(KeyedArchiverError::UnexpectedValue));
    EXPECT_EQ(pointsMade, 0);

    // Unregistering takes the class off the allow-list.
    Point point;
    // Written while Point is still registered. The registry is consulted at the time of reading,
    // so the same bytes are refused once the class is taken out.
    auto bytes = archive(point);
    registry.unregisterClass("Point");
    EXPECT_EQ(errorCode(bytes), code(KeyedArchiverError::UnknownClass));
    EXPECT_EQ(pointsMade, 0);
    // And it can no longer be written either.
    auto written = KeyedArchiver::archivedData(point, registry);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error->code(), code(KeyedArchiverError::UnknownClass));
}

TEST_F(KeyedArchiverTest, RefusesValuesOfTheWrongKind) {
    // The roots are well formed and encode without trouble; the fault appears when they are read
    // as objects. A value of the wrong kind is UnexpectedValue even where the field is required,
    // while a required field that is absent gives ObjectRefused. No conversion takes place: the
    // real 1.0 is not read as the integer 1.
    const struct {
        const char* name;
        ArchiveValue root;
        long expected;
    } cases[] = {
        {"text where an integer is read",
         [] { auto v = ArchiveValue::object("Point"); v.set("x", ArchiveValue::string("1")); v.set("y", ArchiveValue::integer(2)); return v; }(),
         code(KeyedArchiverError::UnexpectedValue)},
        {"double where an integer is read",
         [] { auto v = ArchiveValue::object("Point"); v.set("x", ArchiveValue::real(1)); v.set("y", ArchiveValue::integer(2)); return v; }(),
         code(KeyedArchiverError::UnexpectedValue)},
        {"integer where a date is read",
         [] { auto v = ArchiveValue::object("Node"); v.set("when", ArchiveValue::integer(5)); return v; }(),
         code(KeyedArchiverError::UnexpectedValue)},
        {"object where children are read",
         [] { auto v = ArchiveValue::object("Node"); v.set("children", ArchiveValue::object("Node")); return v; }(),
         code(KeyedArchiverError::UnexpectedValue)},
        {"null inside children",
         [] { auto v = ArchiveValue::object("Node"); v.set("children", ArchiveValue::array({ArchiveValue()})); return v; }(),
         code(KeyedArchiverError::UnexpectedValue)},
        {"a required field missing", [] { auto v = ArchiveValue::object("Point"); v.set("x", ArchiveValue::integer(1)); return v; }(),
         code(KeyedArchiverError::ObjectRefused)},
        {"a root that is not an object", ArchiveValue::string("Point"), code(KeyedArchiverError::UnexpectedValue)},
        {"unknown keys are ignored",
         [] { auto v = ArchiveValue::object("Point"); v.set("x", ArchiveValue::integer(1)); v.set("y", ArchiveValue::integer(2)); v.set("z", ArchiveValue::string("?")); return v; }(),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorCode(bytesOfValue(c.root)), c.expected);
    }
}

TEST_F(KeyedArchiverTest, RefusesMalformedBytes) {
    Point point;
    point.x = 300;
    const Bytes good = archive(point);
    // Four letters and a version byte. The version case changes index 4 to 2 and gets an error of
    // its own, apart from the malformed ones.
    const Bytes header{'O', 'V', 'K', 'A', 1};
    // Puts a hand-written body after a valid header, so that a refusal is due to the body. Its
    // first byte is the kind: in with({4, 0x7f, 'a'}) a string claims 127 bytes while one follows.
    auto with = [&](std::initializer_list<std::uint8_t> body) {
        Bytes out = header;
        out.insert(out.end(), body);
        return out;
    };
    using E = KeyedArchiverError;
    // Lengths and counts are written seven bits a byte, low bits first, with the top bit meaning
    // that more follows. So 0xff, 0xff, 0x03 is 127 + 127 * 128 + 3 * 16384 = 65535 elements, with
    // one byte left to hold them. Nine bytes of 0xff carry 63 bits, and the 0x7f after them needs
    // bits 63 to 69, past a 64-bit length. The UTF-8 cases are an overlong NUL (0xc0, 0x80) and
    // the surrogate U+D800 (0xed, 0xa0, 0x80), both forbidden by the encoding.
    const struct {
        const char* name;
        // In the two key cases, 8 and 2 open a dictionary of two entries, each a one-byte key and
        // a null. Keys must rise strictly, so a twice and b before a both fail.
        Bytes bytes;
        E expected;
    } cases[] = {
        {"empty", {}, E::MalformedArchive},
        {"wrong magic", [&] { auto b = good; b[0] = 'X'; return b; }(), E::MalformedArchive},
        {"next format version", [&] { auto b = good; b[4] = 2; return b; }(), E::UnsupportedVersion},
        {"header only", header, E::MalformedArchive},
        {"trailing byte", [&] { auto b = good; b.push_back(0); return b; }(), E::MalformedArchive},
        {"unknown kind", with({42}), E::MalformedArchive},
        {"bool that is neither", with({1, 2}), E::MalformedArchive},
        {"integer cut short", with({2, 1, 2, 3}), E::MalformedArchive},
        {"string longer than the input", with({4, 0x7f, 'a'}), E::MalformedArchive},
        {"string of invalid UTF-8", with({4, 2, 0xc0, 0x80}), E::MalformedArchive},
        {"string with a surrogate", with({4, 3, 0xed, 0xa0, 0x80}), E::MalformedArchive},
        {"length that overflows", with({5, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}), E::MalformedArchive},
        {"count larger than the input", with({7, 0xff, 0xff, 0x03, 0}), E::MalformedArchive},
        {"duplicate keys", with({8, 2, 1, 'a', 0, 1, 'a', 0}), E::MalformedArchive},
        {"keys out of order", with({8, 2, 1, 'b', 0, 1, 'a', 0}), E::MalformedArchive},
        {"object without a tag", with({9, 0, 0}), E::MalformedArchive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorCode(c.bytes), code(c.expected));
    }
    // Every prefix of a good archive is refused, never read as something else.
    for (std::size_t size = 0; size < good.size(); ++size) {
        SCOPED_TRACE(size);
        // A nonzero code is all that is asked for, because the place of the cut may decide which
        // check trips first.
        EXPECT_NE(errorCode(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size))), 0);
    }
    // The uncut archive still reads, so the prefixes failed because they were short.
    EXPECT_EQ(errorCode(good), 0);
}

TEST_F(KeyedArchiverTest, BoundsDepthAndSize) {
    // Small bounds, so that each can be crossed by a small input while the others still hold.
    KeyedArchiverLimits limits;
    limits.maxDepth = 16;
    limits.maxBytes = 4096;
    limits.maxValues = 200;

    // Deep nesting written by hand: a million nested arrays must be refused, not recursed.
    Bytes deep{'O', 'V', 'K', 'A', 1};
    for (int i = 0; i < 1000000; ++i) {
        // An array kind and a count of one: each pair opens one more level, and the null after the
        // loop ends the nesting.
        deep.push_back(7);
        deep.push_back(1);
    }
    deep.push_back(0);
    // Read with the default limits. The input is about two million bytes long, yet the depth is
    // what gets reported.
    EXPECT_EQ(errorCode(deep), code(KeyedArchiverError::TooDeep));

    auto chain = [](int depth) {
        auto root = std::make_shared<Node>();
        auto last = root;
        // The inner assignment links the new node and the outer one steps to it. The root exists
        // beforehand, so chain(15) adds 14 nodes.
        for (int i = 1; i < depth; ++i) last = last->next = std::make_shared<Node>();
        return root;
    };
    // A chain of n nodes reaches depth n + 1 (the fields of the last node): n = maxDepth - 1
    // is fine both ways, one more is not.
    auto fits = chain(15);
    // 15 nodes reach depth 16, which equals maxDepth; the 16 nodes further down reach 17.
    auto written = KeyedArchiver::archivedData(*fits, registry, limits);
    ASSERT_TRUE(written.ok()) << written.error->localizedDescription();
    EXPECT_EQ(errorCode(written.value, limits), 0);
    auto tooDeep = KeyedArchiver::archivedData(*chain(16), registry, limits);
    ASSERT_FALSE(tooDeep.ok());
    EXPECT_EQ(tooDeep.error->code(), code(KeyedArchiverError::TooDeep));
    KeyedArchiverLimits roomy = limits;
    // Writing and reading each apply the limits passed to that call. The looser bound gets the 17
    // levels written, so the stricter reader has something to refuse.
    roomy.maxDepth = 64;
    auto deeper = KeyedArchiver::archivedData(*chain(16), registry, roomy);
    ASSERT_TRUE(deeper.ok());
    EXPECT_EQ(errorCode(deeper.value, limits), code(KeyedArchiverError::TooDeep));

    // A cycle ends at the depth bound instead of running away.
    auto loop = std::make_shared<Loop>();
    auto cyclic = KeyedArchiver::archivedData(*loop, registry);
    ASSERT_FALSE(cyclic.ok());
    EXPECT_EQ(cyclic.error->code(), code(KeyedArchiverError::TooDeep));

    // Too many bytes, and too many (tiny) values in few bytes.
    Node big;
    // One value of 5000 bytes passes maxBytes of 4096 while the number of values stays far below
    // 200.
    big.blob.assign(5000, 0xAB);
    auto large = KeyedArchiver::archivedData(big, registry, limits);
    ASSERT_FALSE(large.ok());
    EXPECT_EQ(large.error->code(), code(KeyedArchiverError::TooLarge));
    // The default limits let it be written, so the read bound can be tried on the same data.
    auto bigBytes = KeyedArchiver::archivedData(big, registry);
    ASSERT_TRUE(bigBytes.ok());
    EXPECT_EQ(errorCode(bigBytes.value, limits), code(KeyedArchiverError::TooLarge));

    // The count 0xe8, 0x07 is 104 + 7 * 128 = 1000. With 8 bytes in front the input is 1008 bytes,
    // well inside 4096, so maxValues of 200 is what refuses it.
    Bytes many{'O', 'V', 'K', 'A', 1, 7, 0xe8, 0x07};  // an array of 1000 nulls
    many.insert(many.end(), 1000, 0);
    EXPECT_EQ(errorCode(many, limits), code(KeyedArchiverError::TooLarge));
    // Under the default limits the same bytes read well, so they are not malformed.
    EXPECT_TRUE(KeyedArchiver::decodeValue(many).ok());
}

TEST_F(KeyedArchiverTest, PlainValuesCannotSmuggleObjects) {
    Node node;
    // Point is registered, so the tag is not the issue: a field written with encodeValue may hold
    // plain values only, and an object inside an array is found too.
    node.extra = ArchiveValue::array({ArchiveValue::object("Point")});
    auto result = KeyedArchiver::archivedData(node, registry);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code(), code(KeyedArchiverError::UnexpectedValue));
}

TEST_F(KeyedArchiverTest, SurvivesRandomDamage) {
    Node root;
    root.name = "fuzz";
    root.origin = std::make_shared<Point>();
    for (int i = 0; i < 4; ++i) root.children.push_back(std::make_shared<Node>());
    root.extra = ArchiveValue::array({ArchiveValue::string("é"), ArchiveValue::data({1, 2, 3})});
    const Bytes good = archive(root);
    // The seed is fixed and the output of mt19937 is set by the standard, so a failing round comes
    // back on the next run.
    std::mt19937 random(12345);
    int accepted = 0;
    for (int round = 0; round < 5000; ++round) {
        Bytes bytes = good;
        const int edits = 1 + static_cast<int>(random() % 4);
        // One to four bytes are overwritten. A new byte may equal the old one or land in a
        // payload, so a damaged archive can still read well; what must hold is that success comes
        // with an object and failure without one.
        for (int e = 0; e < edits; ++e) bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        auto result = KeyedArchiver::unarchiveObject(bytes, registry);
        if (result.ok()) {
            ++accepted;
            EXPECT_TRUE(result.object);
        } else {
            EXPECT_FALSE(result.object);
        }
    }
    // At least one round must be refused, or the damage tested nothing.
    EXPECT_LT(accepted, 5000);
}

// Objects read their fields where they lie in the bytes: every key is found among neighbours
// that share its prefix or sort around it, a missing key is missing wherever it would sort,
// and values copied out stay valid while the rest of the archive is read.
TEST_F(KeyedArchiverTest, ReadsFieldsWhereTheyLie) {
    auto root = ArchiveValue::object("Probe");
    root.set("a", ArchiveValue::integer(-7));
    root.set("aa", ArchiveValue::array({ArchiveValue::string("x"), ArchiveValue::dictionary(), ArchiveValue::boolean(true)}));
    root.set("ab", ArchiveValue::data({9, 8}));
    root.set("b", ArchiveValue::real(0.5));
    auto nested = ArchiveValue::dictionary();
    nested.set("deep", ArchiveValue::array({ArchiveValue::array({ArchiveValue::date(12.5)})}));
    nested.set("empty", ArchiveValue::string(""));
    root.set("c", nested);
    root.set("d", ArchiveValue());

    // Filled inside the decode function and checked after the read is over, so it holds copies
    // rather than views into the archive.
    struct Seen {
        std::vector<std::string> found;
        std::vector<std::string> missing;
        std::vector<std::string> order;
        std::optional<std::int64_t> a;
        std::optional<double> b;
        std::string x;
        std::vector<std::uint8_t> ab;
        ArchiveValue firstCopy;
        ArchiveValue secondCopy;
        std::size_t nestedSize = 0;
        bool nullIsNull = false;
    };
    Seen seen;
    // Runs inside unarchiveObject below and writes to seen by reference, so seen has to outlive
    // that call.
    registry.registerClass("Probe", [&seen](KeyedArchiverDecoder& coder) -> std::shared_ptr<KeyedArchiverCoding> {
        for (const char* key : {"a", "aa", "ab", "b", "c", "d"})
            (coder.containsValue(key) ? seen.found : seen.missing).push_back(key);
        // The absent keys fall all over the stored order: 0 before a, a0 between a and aa, aaa
        // between aa and ab, abc between ab and b, bb and cc after b and c, e and zz past d.
        for (const char* key : {"", "0", "a0", "aaa", "abc", "bb", "cc", "e", "zz"})
            (coder.containsValue(key) ? seen.found : seen.missing).push_back(key);
        seen.a = coder.decodeInteger("a");
        seen.b = coder.decodeDouble("b");
        seen.ab = coder.decodeData("ab").value_or(Bytes{});
        const auto list = coder.decodeView("aa");
        if (list) {
            // Kinds are noted as numbers: the string, dictionary and boolean give 4, 8 and 1, the
            // first three entries expected in order.
            for (const auto element : list->elements()) seen.order.push_back(std::to_string(static_cast<int>(element.kind())));
            if (auto text = (*list->elements().begin()).asString()) seen.x = std::string(*text);
        }
        // Kept as a pointer while views are taken and another value is decoded, and copied only
        // afterwards, so the final comparison fails if those later reads disturb it.
        const auto* first = coder.decodeValue("c");
        if (const auto view = coder.decodeView("c")) {
            seen.nestedSize = view->size();
            for (const auto field : view->elements()) seen.order.emplace_back(field.key());
        }
        const auto* second = coder.decodeValue("aa");
        // A stored null has a view, yet a typed read treats it as no value. It must not count as a
        // value of the wrong kind either, since the whole read has to succeed.
        seen.nullIsNull = coder.decodeView("d") && coder.decodeView("d")->isNull() && !coder.decodeBool("d");
        if (first) seen.firstCopy = *first;
        if (second) seen.secondCopy = *second;
        // The object made need not match the tag; a Point is simply something for the read to
        // return.
        return std::make_shared<Point>();
    });

    const auto result = KeyedArchiver::unarchiveObject(bytesOfValue(root), registry);
    ASSERT_TRUE(result.ok()) << result.error->localizedDescription();
    EXPECT_EQ(seen.found, (std::vector<std::string>{"a", "aa", "ab", "b", "c", "d"}));
    EXPECT_EQ(seen.missing.size(), 9u);
    EXPECT_EQ(seen.a, -7);
    EXPECT_EQ(seen.b, 0.5);
    EXPECT_EQ(seen.ab, (Bytes{9, 8}));
    EXPECT_EQ(seen.x, "x");
    EXPECT_EQ(seen.order, (std::vector<std::string>{"4", "8", "1", "deep", "empty"}));
    EXPECT_EQ(seen.nestedSize, 2u);
    EXPECT_TRUE(seen.nullIsNull);
    EXPECT_EQ(seen.firstCopy, nested);
    EXPECT_EQ(seen.secondCopy, *root.find("aa"));
    // The plain reading of the same bytes gives the whole tree back.
    const auto plain = KeyedArchiver::decodeValue(bytesOfValue(root));
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.value, root);
}

}  // namespace
