/*
 * Checks the pruning of stored photos at two levels. DiskUpkeep is called directly with creation
 * dates taken from a map, which puts the age order in the test's hands; then deleteOldFiles is
 * called on the manager, where the settings and the state of the stored entities decide what may
 * go. In both, a photo is known by its path relative to the files folder, so the sets passed in
 * and the sets found on disk compare directly.
 */
#include "files/disk/DiskUpkeep.h"

#include "foundation/settings/CoreSettings.h"
#include "files/QVFileManager.h"
#include "files/disk/PhotoCache.h"
#include "files/support/FilesTest.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace orvanta;
using platform::foundation::Date;

namespace {

class DiskUpkeepTest : public orvanta::testing::FilesTest {
protected:
    // A photo of the brand created at the given second; returns its relative path.
    std::string addPhoto(const std::string& brand, int second) {
        const std::string relative = brand + "/Photos/photo-" + std::to_string(second) + ".JPG";
        writeBytes(filesFolder() / relative, {0xFF, 0xD8});
        writeBytes(filesFolder() / (brand + "/Thumbnails/photo-" + std::to_string(second) + ".JPG"), {0xFF, 0xD8});
        // Keyed by full path, as the date lookup receives it; a higher second means a newer photo.
        dates[(filesFolder() / relative).string()] = Date(1000.0 + second);
        return relative;
    }

    std::set<std::string> photosLeft() {
        std::set<std::string> left;
        for (const auto& path : filesBelow(filesFolder())) {
            const auto relative = path.lexically_relative(filesFolder()).string();
            // Leaves out thumbnails and dot files, so the counts in the tests are of photos alone.
            if (relative.find("/Photos/") != std::string::npos && path.filename().string().front() != '.') {
                left.insert(relative);
            }
        }
        return left;
    }

    DiskUpkeep upkeepWithDates() {
        return DiskUpkeep(cache, [this](const std::filesystem::path& path) -> std::optional<Date> {
            auto it = dates.find(path.string());
            // A file without an entry looks older than every added photo, which start at 1000. The
            // hidden file has none, so it would be first to go if pruning counted it.
            if (it == dates.end()) return Date(0);
            return it->second;
        });
    }

    PhotoCache cache;
    std::map<std::string, Date> dates;
};

// 25 photos over two brands, 3 of them not yet sent: only sent ones count and go, oldest first,
// whichever brand they belong to; thumbnails stay.
TEST_F(DiskUpkeepTest, PruningKeepsTheNewestSyncedPhotosAcrossBrands) {
    std::set<std::string> synced;
    std::set<std::string> unsent;
    for (int second = 0; second < 25; ++second) {
        // Odd seconds go to brand-b and even ones to brand-a, so neighbours in age belong to
        // different brands.
        const std::string relative = addPhoto(second % 2 ? "brand-b" : "brand-a", second);
        // Photo 0 is the oldest of all: it would go first if unsent photos were considered.
        if (second == 0 || second == 5 || second == 20) {
            unsent.insert(relative);
        } else {
            synced.insert(relative);
        }
    }
    writeBytes(filesFolder() / "brand-a/Photos/.hidden", {1});

    // With 22 synced photos and a limit of 20, two must go: seconds 1 and 2, one from each brand.
    upkeepWithDates().pruneSyncedPhotos(synced, 20);
    EXPECT_EQ(photosLeft().size(), 23u);  // 22 synced over 20: the two oldest synced went
    for (const auto& relative : unsent) EXPECT_TRUE(photosLeft().count(relative)) << relative;
    EXPECT_FALSE(photosLeft().count("brand-b/Photos/photo-1.JPG"));
    EXPECT_FALSE(photosLeft().count("brand-a/Photos/photo-2.JPG"));
    EXPECT_TRUE(photosLeft().count("brand-b/Photos/photo-3.JPG"));
    EXPECT_TRUE(std::filesystem::exists(filesFolder() / "brand-a/Photos/.hidden"));
    EXPECT_TRUE(std::filesystem::exists(filesFolder() / "brand-b/Thumbnails/photo-1.JPG"));

    // A limit of 0 removes every synced photo; it does not mean unlimited.
    upkeepWithDates().pruneSyncedPhotos(synced, 0);
    EXPECT_EQ(photosLeft(), unsent);
}

TEST_F(DiskUpkeepTest, CreationDateFallsBackToTheModificationDate) {
    // The first date wins when both are present: 5, although 9 is later.
    EXPECT_EQ(DiskUpkeep::creationDate({Date(5), Date(9)})->timeIntervalSince1970(), 5);
    EXPECT_EQ(DiskUpkeep::creationDate({std::nullopt, Date(9)})->timeIntervalSince1970(), 9);
    EXPECT_FALSE(DiskUpkeep::creationDate({}).has_value());
    writeBytes(filesFolder() / "x", {1});
    EXPECT_TRUE(DiskUpkeep::readCreationDate(filesFolder() / "x").has_value());
    EXPECT_FALSE(DiskUpkeep::readCreationDate(filesFolder() / "missing").has_value());
}

// Through the file store: only with photo sharing on, only photos stored as "SYNCED".
TEST_F(DiskUpkeepTest, DeleteOldFilesPrunesOnlyWithPhotoSharingAndOnlySyncedPhotos) {
    std::vector<std::string> relatives;
    for (int i = 0; i < 6; ++i) {
        relatives.push_back(addPhoto("brand-a", i));
        auto file = DataManager::instance().createObject<QVFileEntity>(true);
        // Photos 0 to 3 are synced, 4 and 5 are not.
        file->setState(std::string(i < 4 ? "SYNCED" : "UPLOAD_ERROR"));
        file->setRelativeFilePath(relatives.back());
    }
    // With the limit already at 0, photo sharing being off is all that keeps the files in this
    // first round.
    CoreSettings::shared().maxNumberOfSavedFilesOnDisk = (0);
    manager().deleteOldFiles();
    // Pruning runs as a queued operation; checked earlier, all six files could still be there
    // whatever the setting.
    ASSERT_TRUE(awaitOperations());
    EXPECT_EQ(photosLeft().size(), 6u);

    CoreSettings::shared().enablePhotoSharing = (true);
    manager().deleteOldFiles();
    ASSERT_TRUE(awaitOperations());
    EXPECT_EQ(photosLeft(), (std::set<std::string>{relatives[4], relatives[5]}));
}

}  // namespace
