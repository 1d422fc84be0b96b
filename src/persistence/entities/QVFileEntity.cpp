/*
 * Stores the record of one file and turns its transfer state from the enum into the text kept in
 * the store. A new record comes from createNewFile, which fills in the starting values and then
 * requests a save; the setters here request none, so whoever changes a record later sees to its
 * save. The state tests compare stored text with table text and don't convert it back to the enum.
 * The thumbnail, callbacks and percentages are plain members outside the store, which is why
 * holdsStateInMemory has to report them.
 */
#include "persistence/entities/QVFileEntity.h"

#include "foundation/constants/RawTextTable.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/services/FileThumbnailSource.h"
#include "persistence/stack/DataManager.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/store/EntityDescription.h"
#include "platform/foundation/UUID.h"

namespace orvanta {

using platform::foundation::Date;

namespace {

// Texts pair with enumerators by position alone, so both lists must keep the same order and
// length: Synced is the fourth enumerator and "SYNCED" the fourth text. Records already stored
// hold these texts, so changing one makes old records stop matching.
constexpr RawTextTable<QVFileEntity::FileState, 11> kFileStates({
    "CREATED",
    "PRE_UPLOAD",
    "UPLOADING",
    "SYNCED",
    "NO_FILE",
    "PRE_DOWNLOAD",
    "DOWNLOADING",
    "UPLOAD_ERROR",
    "DOWNLOAD_ERROR",
    "FETCH_ERROR",
    "GENERATE_ERROR",
});

}  // namespace

std::string_view rawValue(QVFileEntity::FileState state) { return kFileStates.text(state); }

template <>
std::optional<QVFileEntity::FileState> fromRaw<QVFileEntity::FileState>(std::string_view text) {
    return kFileStates.find(text);
}

QVFileEntity::QVFileEntity(const platform::store::ManagedObjectInit& init) : ManagedObject(init) {}

std::shared_ptr<QVFileEntity> QVFileEntity::createNewFile() {
    auto file = DataManager::instance().createObject<QVFileEntity>(true);
    // Nothing is set or saved when the store gives no object; the caller gets null.
    if (!file) return nullptr;
    file->setUid(platform::foundation::UUID().uuidString());
    file->setCreationDate(Date::now());
    file->setState(FileState::Created);
    // Requested last, once uid, date and state are set, so the saved record starts out with all
    // three.
    ManagedObjectAdditions::saveContext(file);
    return file;
}

std::string QVFileEntity::uid() const { return string("uid").value_or(""); }
void QVFileEntity::setUid(std::optional<std::string> value) { setString("uid", std::move(value)); }
std::optional<std::string> QVFileEntity::fileExtension() const { return string("fileExtension"); }
void QVFileEntity::setFileExtension(std::optional<std::string> value) { setString("fileExtension", std::move(value)); }
std::optional<std::string> QVFileEntity::state() const { return string("state"); }
void QVFileEntity::setState(std::optional<std::string> value) { setString("state", std::move(value)); }
void QVFileEntity::setState(FileState value) { setState(std::string(rawValue(value))); }
// An optional without a value equals no text, so a file with no stored state gives false for every
// FileState.
bool QVFileEntity::hasState(FileState value) const { return state() == std::string(rawValue(value)); }
std::optional<std::string> QVFileEntity::fileName() const { return string("fileName"); }
void QVFileEntity::setFileName(std::optional<std::string> value) { setString("fileName", std::move(value)); }
std::optional<std::string> QVFileEntity::relativeFilePath() const { return string("relativeFilePath"); }
void QVFileEntity::setRelativeFilePath(std::optional<std::string> value) {
    setString("relativeFilePath", std::move(value));
}
std::optional<std::string> QVFileEntity::relativeThumbnailPath() const { return string("relativeThumbnailPath"); }
void QVFileEntity::setRelativeThumbnailPath(std::optional<std::string> value) {
    setString("relativeThumbnailPath", std::move(value));
}
std::optional<double> QVFileEntity::fileSize() const { return doubleValue("fileSize"); }
void QVFileEntity::setFileSize(std::optional<double> value) { setDouble("fileSize", value); }

// The store keeps the date as seconds since 1970, the form setCreationDate writes; an absent date
// stays absent and doesn't turn into 1970.
std::optional<Date> QVFileEntity::creationDate() const {
    const auto seconds = date("creationDate");
    if (!seconds) return std::nullopt;
    return Date(*seconds);
}

void QVFileEntity::setCreationDate(std::optional<Date> value) {
    setDate("creationDate", value ? std::optional<double>(value->timeIntervalSince1970()) : std::nullopt);
}

std::optional<std::string> QVFileEntity::stovraRelativePath() const { return string("stovraRelativePath"); }
void QVFileEntity::setStovraRelativePath(std::optional<std::string> value) {
    setString("stovraRelativePath", std::move(value));
}

std::shared_ptr<QVMessageEntity> QVFileEntity::ownerMessage() const { return toOneAs<QVMessageEntity>("ownerMessage"); }

void QVFileEntity::setOwnerMessage(const std::shared_ptr<QVMessageEntity>& value) { setToOne("ownerMessage", value); }

std::optional<platform::ui::Image> QVFileEntity::getThumbnailImage() {
    // An image already in memory wins without a look at the source, so code that replaces the
    // thumbnail file must also reset thumbnailImage, or the old picture stays.
    if (thumbnailImage) return thumbnailImage;
    thumbnailImage = FileThumbnailSource::current()->getThumbnailFromFile(*this);
    return thumbnailImage;
}

// Compares texts, so a missing state or one that matches none of the four gives false.
// "PRE_UPLOAD" gives true; "SYNCED" and "UPLOAD_ERROR" give false.
bool QVFileEntity::isTransferring() const {
    const auto current = state();
    if (!current) return false;
    for (FileState transfer :
         {FileState::Downloading, FileState::Uploading, FileState::PreDownload, FileState::PreUpload}) {
        if (*current == rawValue(transfer)) return true;
    }
    return false;
}

std::string QVFileEntity::description() const {
    return "<" + entity().name() + " uid: " + uid() + ", state: " + state().value_or("nil") + ">";
}

// Any one member is enough: an uploadPercentage of 0.4 gives true even with no callback set, while
// 0 counts as nothing held. A new member that lives in memory only belongs in this test too.
bool QVFileEntity::holdsStateInMemory() const {
    // A transfer reports to the cell through these, also while the cell is off screen.
    return thumbnailImage || completion || failure || preUpload || preDownload || uploading || downloading ||
           synced || uploadPercentage != 0 || downloadPercentage != 0;
}

}  // namespace orvanta
