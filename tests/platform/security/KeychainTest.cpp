/*
 * Drives a keychain kept in one file through its public calls, then looks at the disk to see what
 * those calls left there. The fixture names a folder that does not exist yet, so creating,
 * refusing and repairing can be told apart. Data goes in with set and comes back through read,
 * while helpers read or overwrite the raw file behind the object's back. Two answers are kept
 * apart throughout: NotFound means the item is absent, Failed means the file could not be used.
 * The last test works on the shared instance and has to put its settings back.
 */
#include "platform/security/Keychain.h"

#include "platform/foundation/ApplicationContainer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::security::Keychain;
using platform::security::KeychainStatus;
using Bytes = Keychain::Bytes;
using orvanta::testing::bytesOf;
using orvanta::testing::modeOf;
using orvanta::testing::writeFile;

// Copies the raw bytes through stream buffer iterators, which skip no whitespace. A file that
// cannot be opened gives an empty string, so the damage test first asserts that its copy is not
// empty.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class KeychainTest : public ::testing::Test {
protected:
    // Declaration order matters: folder is built from temp and keychain from folder, and members
    // are initialized from top to bottom.
    orvanta::testing::TemporaryDirectory temp;
    fs::path folder = temp.path() / "container" / "Keychain";
    Keychain keychain{folder};
};

TEST_F(KeychainTest, StoresReplacesAndRemovesItemsByServiceAndKey) {
    EXPECT_EQ(keychain.set("S", "a", bytesOf("one")), KeychainStatus::Success);
    EXPECT_EQ(keychain.set("S", "b", bytesOf("two")), KeychainStatus::Success);
    EXPECT_EQ(keychain.set("Other", "a", bytesOf("other")), KeychainStatus::Success);
    // Same service and key as the first call, so the value is replaced: the read below gives uno,
    // while Other keeps its own a.
    EXPECT_EQ(keychain.set("S", "a", bytesOf("uno")), KeychainStatus::Success);

    auto a = keychain.read("S", "a");
    EXPECT_EQ(a.status, KeychainStatus::Success);
    EXPECT_EQ(a.data, bytesOf("uno"));
    EXPECT_EQ(keychain.read("Other", "a").data, bytesOf("other"));
    EXPECT_EQ(keychain.read("S", "c").status, KeychainStatus::NotFound);

    // Another object on the same folder (a later process) sees the same items.
    Keychain again(folder);
    EXPECT_EQ(again.read("S", "b").data, bytesOf("two"));

    EXPECT_EQ(keychain.remove("S", "b"), KeychainStatus::Success);
    // Removing one item twice reports the second call as NotFound, unlike removeAll, which
    // succeeds on a service with no items.
    EXPECT_EQ(keychain.remove("S", "b"), KeychainStatus::NotFound);
    EXPECT_EQ(keychain.read("S", "b").status, KeychainStatus::NotFound);

    EXPECT_EQ(keychain.removeAll("S"), KeychainStatus::Success);
    EXPECT_EQ(keychain.read("S", "a").status, KeychainStatus::NotFound);
    EXPECT_EQ(keychain.read("Other", "a").data, bytesOf("other"));
    EXPECT_EQ(keychain.removeAll("S"), KeychainStatus::Success);  // nothing left: still a success
}

TEST_F(KeychainTest, KeysAndValuesAreBytes) {
    // The explicit length keeps all four bytes, k, NUL, e and y; without it the string would end
    // at the NUL and become just k.
    const std::string withNul("k\0ey", 4);
    const std::string notUtf8("\xff\xfe", 2);
    const Bytes binary{0x00, 0xff, 0x10, 0x00};
    ASSERT_EQ(keychain.set("S", withNul, binary), KeychainStatus::Success);
    ASSERT_EQ(keychain.set("S", notUtf8, bytesOf("x")), KeychainStatus::Success);
    ASSERT_EQ(keychain.set("S", "empty", Bytes{}), KeychainStatus::Success);
    EXPECT_EQ(keychain.read("S", withNul).data, binary);
    // Would succeed if keys were cut at the first NUL.
    EXPECT_EQ(keychain.read("S", "k").status, KeychainStatus::NotFound);
    EXPECT_EQ(keychain.read("S", notUtf8).data, bytesOf("x"));
    auto empty = keychain.read("S", "empty");
    // An empty value is still a stored item, and the status is what separates it from a missing
    // one.
    EXPECT_EQ(empty.status, KeychainStatus::Success);
    EXPECT_TRUE(empty.data.empty());
}

// Reads and removals must answer without creating the folder. The second half makes the folder but
// no file, which has to read the same way.
TEST_F(KeychainTest, NothingStoredIsNotFoundAndCreatesNothing) {
    EXPECT_EQ(keychain.read("S", "a").status, KeychainStatus::NotFound);
    EXPECT_EQ(keychain.remove("S", "a"), KeychainStatus::NotFound);
    EXPECT_EQ(keychain.removeAll("S"), KeychainStatus::Success);
    EXPECT_FALSE(fs::exists(folder));
    fs::create_directories(folder);
    EXPECT_EQ(keychain.read("S", "a").status, KeychainStatus::NotFound);
}

TEST_F(KeychainTest, FileIsPrivateInAPrivateFolder) {
    // With the mask cleared, new files get exactly the mode their creator asks for, so the 0600
    // below cannot come from the umask. The mask belongs to the whole process and is restored
    // before the checks.
    const auto previous = ::umask(0);
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all);  // a folder someone left open
    EXPECT_EQ(keychain.set("S", "a", bytesOf("secret")), KeychainStatus::Success);
    // The second write replaces an existing file, so the mode and leftover checks cover that path
    // too.
    EXPECT_EQ(keychain.set("S", "a", bytesOf("secret 2")), KeychainStatus::Success);
    ::umask(previous);
    // The folder was opened to 0777 above, so 0700 shows that set also tightens a folder that
    // already exists.
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(keychain.filePath()), 0600u);
    EXPECT_EQ(keychain.filePath(), folder / Keychain::FileName);
    // The folder holds the keychain file alone: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(KeychainTest, DamagedFileIsAReadFailureNeverNotFound) {
    ASSERT_EQ(keychain.set("S", "a", bytesOf("secret")), KeychainStatus::Success);
    // The intact bytes from which the cut, flipped and extended cases are made.
    const std::string good = readFile(keychain.filePath());
    ASSERT_FALSE(good.empty());

    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"garbage", "this is not a keychain file at all, not even close"},
        {"last byte cut", good.substr(0, good.size() - 1)},
        {"first half", good.substr(0, good.size() / 2)},
        {"byte flipped in the middle", [&] { auto b = good; b[b.size() / 2] ^= 0x20; return b; }()},
        {"digest changed", [&] { auto b = good; b.back() ^= 0x01; return b; }()},
        {"byte appended", good + "x"},
    };
    // Each round overwrites the whole file first, so the cases do not depend on one another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(keychain.filePath(), c.bytes);
        EXPECT_EQ(keychain.read("S", "a").status, KeychainStatus::Failed);
        // Even a key that was never stored gives Failed: with the file unusable, its absence
        // cannot be vouched for.
        EXPECT_EQ(keychain.read("S", "missing").status, KeychainStatus::Failed);
        EXPECT_EQ(keychain.remove("S", "a"), KeychainStatus::Failed);
        // A write never papers over a damaged file.
        EXPECT_EQ(keychain.set("S", "b", bytesOf("new")), KeychainStatus::Failed);
        // The refused calls must leave the damaged bytes exactly as they were.
        EXPECT_EQ(readFile(keychain.filePath()), c.bytes);
    }
}

TEST_F(KeychainTest, UnreadableFileIsAReadFailure) {
    ASSERT_EQ(keychain.set("S", "a", bytesOf("secret")), KeychainStatus::Success);
    fs::remove(keychain.filePath());
    fs::create_directory(keychain.filePath());  // something that is not a file
    EXPECT_EQ(keychain.read("S", "a").status, KeychainStatus::Failed);
    EXPECT_EQ(keychain.set("S", "a", bytesOf("x")), KeychainStatus::Failed);
    // fs::remove takes an empty directory too, so the path is free for a real file again.
    fs::remove(keychain.filePath());

    if (::geteuid() != 0) {  // permissions do not stop root
        ASSERT_EQ(keychain.set("S", "a", bytesOf("secret")), KeychainStatus::Success);
        fs::permissions(keychain.filePath(), fs::perms::none);
        EXPECT_EQ(keychain.read("S", "a").status, KeychainStatus::Failed);
        fs::permissions(keychain.filePath(), fs::perms::owner_read | fs::perms::owner_write);
    }
}

TEST_F(KeychainTest, FolderThatIsALinkIsRefused) {
    const auto elsewhere = temp.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // The link takes the place of the folder itself, so only the parent may exist beforehand.
    fs::create_directories(folder.parent_path());
    fs::create_directory_symlink(elsewhere, folder);
    EXPECT_EQ(keychain.set("S", "a", bytesOf("secret")), KeychainStatus::Failed);
    EXPECT_EQ(keychain.read("S", "a").status, KeychainStatus::Failed);
    // Nothing was written through the link.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// Where set and remove fail on a damaged file and leave it alone, removeAll gets past it. The old
// bytes are kept under CorruptFileName and the keychain is usable at once.
TEST_F(KeychainTest, RemoveAllReplacesADamagedFileSoAResetCanStartAfresh) {
    ASSERT_EQ(keychain.set("S", "a", bytesOf("secret")), KeychainStatus::Success);
    writeFile(keychain.filePath(), "damaged");
    EXPECT_EQ(keychain.removeAll("S"), KeychainStatus::Success);
    EXPECT_EQ(readFile(folder / Keychain::CorruptFileName), "damaged");
    EXPECT_EQ(keychain.read("S", "a").status, KeychainStatus::NotFound);
    EXPECT_EQ(keychain.set("S", "a", bytesOf("fresh")), KeychainStatus::Success);
    EXPECT_EQ(keychain.read("S", "a").data, bytesOf("fresh"));
}

TEST_F(KeychainTest, LeftoverTemporaryFileFromACrashChangesNothing) {
    ASSERT_EQ(keychain.set("S", "a", bytesOf("kept")), KeychainStatus::Success);
    const auto leftover = folder / Keychain::TemporaryFileName;
    writeFile(leftover, "half-written bytes of an interrupted write");
    // Together with the 0600 check at the end, the open mode shows that the finished file does not
    // inherit it from the leftover.
    fs::permissions(leftover, fs::perms::all);

    EXPECT_EQ(keychain.read("S", "a").data, bytesOf("kept"));
    ASSERT_EQ(keychain.set("S", "b", bytesOf("added")), KeychainStatus::Success);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(keychain.read("S", "a").data, bytesOf("kept"));
    EXPECT_EQ(keychain.read("S", "b").data, bytesOf("added"));
    EXPECT_EQ(modeOf(keychain.filePath()), 0600u);
}

// Both objects are shared by the process, so the test undoes its changes: an empty path returns
// the keychain to the container's folder, and the container is reset last.
TEST(KeychainSharedTest, LivesUnderTheApplicationContainerUnlessMoved) {
    orvanta::testing::TemporaryDirectory temp;
    auto& container = platform::foundation::ApplicationContainer::shared();
    container.setRoot(temp.path() / "root");
    auto& shared = Keychain::shared();
    EXPECT_EQ(shared.directory(), temp.path() / "root" / Keychain::DirectoryName);
    ASSERT_EQ(shared.set("S", "a", bytesOf("v")), KeychainStatus::Success);
    EXPECT_TRUE(fs::exists(temp.path() / "root" / Keychain::DirectoryName / Keychain::FileName));

    shared.setDirectory(temp.path() / "moved");
    // The item stays in the first folder, where switching back finds it again.
    EXPECT_EQ(shared.read("S", "a").status, KeychainStatus::NotFound);
    shared.setDirectory({});
    EXPECT_EQ(shared.read("S", "a").data, bytesOf("v"));
    container.reset();
}

}  // namespace
