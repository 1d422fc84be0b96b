/*
 * Adds a photo with caption, progress ring and state image to the consumer's message cell, and
 * serves agents' photos by moving the bubble to their side. Filling the cell first lets the base
 * class set text and delivery state, then clears what an earlier photo left and picks one of three
 * paths: file still being prepared, file unusable, or file present. For a present file the cell
 * installs callbacks on it, draws its current state, shows the thumbnail and requests the large
 * photo. Transfer reports are passed to the main queue, where progress is stored on the file so
 * that another fill can pick it up.
 */
#include "cells/UserPhotoTableViewCell.h"

#include "cells/ConversationCellAccessibilityHelper.h"
#include "files/QVFileManager.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/uikit/LayoutConstraintAdditions.h"
#include "foundation/uikit/ViewAdditions.h"
#include "foundation/utilities/Utils.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/views/Accessibility.h"
#include "platform/ui/views/TapGestureRecognizer.h"
#include "views/settings/ScreenSettings.h"


#include <algorithm>

namespace orvanta {

using platform::ui::ImageView;
using platform::ui::LayoutAttribute;
using platform::ui::LayoutConstraint;
using platform::ui::LayoutRelation;
using platform::ui::Rect;
using platform::ui::View;
using State = QVFileEntity::FileState;

namespace {

constexpr double ringStrokeWidth = 4.0;
constexpr double ringFontSize = 12.0;
constexpr double announcementDelay = 0.5;

// Compares with the stored raw text of the state; a file without a state matches none and so is
// not in transfer.
bool isTransferState(const std::optional<std::string>& state) {
    for (auto s : {State::PreUpload, State::Uploading, State::PreDownload, State::Downloading})
        if (state == std::string(rawValue(s))) return true;
    return false;
}

// Announces the text after a short delay; the key is captured by value and the text is looked up
// when the delay has passed.
void announceLater(QVLanguagesKeys key) {
    Utils::delay(announcementDelay, [key] {
        platform::ui::Accessibility::post(platform::ui::AccessibilityNotification::announcement,
                                          LanguagesManager::localizedStringForKey(key));
    });
}

}  // namespace

std::string_view rawValue(FileStateImageName name) {
    switch (name) {
        case FileStateImageName::broken: return "brokenImage";
        case FileStateImageName::downloadOrUploadError: return "downloadErrorImage";
        case FileStateImageName::downloadButton: return "downloadButtonImage";
        case FileStateImageName::none: return "";
    }
    // Reached only for a value outside the enumerators; it gives the same empty name as none.
    return "";
}

UserPhotoTableViewCell::UserPhotoTableViewCell(std::string reuseIdentifier)
    : UserMessageTableViewCell(std::move(reuseIdentifier)) {}

UserPhotoTableViewCell::~UserPhotoTableViewCell() { QVLOG_TRACE("UserPhotoTableViewCell deinit"); }

void UserPhotoTableViewCell::buildPrototype() {
    // The base builds bubble, caption and small labels first, since the code below locks and
    // changes them.
    UserMessageTableViewCell::buildPrototype();
    // The reuse identifier alone decides the side. It has to be settled here because awakeFromNib
    // and arrangeRow read the flag later.
    bubbleOnAgentSide_ = reuseIdentifier() == rawValue(QVMessageEntity::MessageType::remoteUserPhoto);
    setFrame(Rect{0, 0, 320, 220});
    auto bubbleView = bubble.lock();
    auto caption = label.lock();
    bubbleView->setFrame(Rect{140, 5, 170, 190});
    auto thumb = ImageView::make();
    // The height of 130 matters beyond the prototype: arrangeBubble reads it back from the frame
    // as the photo's height.
    thumb->setFrame(Rect{10, 10, CELL_PHOTO_WIDTH, 130});
    // Ring and state image share one centre: 60 + 25 and 65 + 20 both give x 85, 50 + 25 and 55 +
    // 20 both give y 75.
    auto ring = QVRadialProgressBar::make(Rect{60, 50, 50, 50});
    auto stateImage = ImageView::make();
    stateImage->setFrame(Rect{65, 55, 40, 40});
    // Needed for the tap recognizer that awakeFromNib attaches to this view.
    stateImage->setUserInteractionEnabled(true);
    // The state image is added last and so lies above the ring and the thumbnail, where it can
    // take the taps.
    for (const auto& view : std::vector<std::shared_ptr<View>>{thumb, ring, stateImage}) bubbleView->addSubview(view);
    caption->setFrame(Rect{10, 148, 150, 34});

    auto width = LayoutConstraint::make(thumb, LayoutAttribute::width, CELL_PHOTO_WIDTH);
    // The constants of this constraint and the next two are the spacings that arrangeBubble reads,
    // so changing a constant changes the computed layout as well.
    auto captionTop =
        LayoutConstraint::make(caption, LayoutAttribute::top, LayoutRelation::equal, thumb, LayoutAttribute::bottom, 1, 8);
    auto captionBottom = LayoutConstraint::make(bubbleView, LayoutAttribute::bottom, LayoutRelation::equal, caption,
                                                LayoutAttribute::bottom, 1, 8);
    auto wrapperTop =
        LayoutConstraint::make(thumb, LayoutAttribute::top, LayoutRelation::equal, bubbleView, LayoutAttribute::top, 1, 10);
    auto ratio = LayoutConstraint::make(stateImage, LayoutAttribute::width, LayoutRelation::equal, stateImage,
                                        LayoutAttribute::height, 1, 0);
    LayoutConstraint::activate({width, captionTop, captionBottom, wrapperTop, ratio});
    // Stays null when there is no time label, and the weak member assigned from it below is then
    // empty too.
    std::shared_ptr<LayoutConstraint> timeTop;
    if (auto time = timeStampLabel.lock()) {
        timeTop = LayoutConstraint::make(time, LayoutAttribute::top, LayoutRelation::equal, bubbleView,
                                         LayoutAttribute::bottom, 1, 3);
        timeTop->setActive(true);
    }
    thumbnailView = thumb;
    progressBar = ring;
    stateImageView = stateImage;
    thumbnailWidthConstraint = width;
    captionTopConstraint = captionTop;
    captionBottomConstraint = captionBottom;
    wrapperTopConstraint = wrapperTop;
    timeStampLabelTopConstraint = timeTop;
    stateImageViewRatioConstraint = ratio;
    // Appended to the list the base has filled; assigning a new list would drop the strong
    // references to the bubble and its labels.
    for (const auto& view : std::vector<std::shared_ptr<View>>{thumb, ring, stateImage}) prototypeViews_.push_back(view);
}

// The photo keeps its width; the caption under it wraps at that width and the bubble ends
// under the caption.
MessageTableViewCell::Arrangement UserPhotoTableViewCell::arrangeBubble(double maxWidth) const {
    Arrangement inside;
    const auto thumb = thumbnailView.lock();
    const auto caption = label.lock();
    // Before the prototype is built, or when the thumbnail is gone, the plain text layout is used.
    if (!thumb) return MessageTableViewCell::arrangeBubble(maxWidth);
    const auto top = wrapperTopConstraint.lock();
    const double thumbTop = top ? top->constant() : bubblePaddingY;
    // The photo shrinks only when the bubble is too narrow. If the side padding were 10, a
    // maxWidth of 100 would leave at most 80. The height stays as it is, and the zero bound
    // prevents a negative width.
    const double photoWidth = std::min(CELL_PHOTO_WIDTH, std::max(0.0, maxWidth - 2 * bubblePaddingX));
    const double photoHeight = thumb->frame().height();
    const Rect photo{bubblePaddingX, thumbTop, photoWidth, photoHeight};
    inside.put(thumb, photo);
    // The ring and the state image sit in the photo's middle, however narrow the photo is made.
    for (const auto& over : {std::static_pointer_cast<View>(progressBar.lock()), std::static_pointer_cast<View>(stateImageView.lock())}) {
        if (!over) continue;
        const auto size = over->frame().size;
        // Half of each view's own size is taken off the photo's centre, so the ring and the
        // smaller state image stay concentric.
        inside.put(over, Rect{photo.midX() - size.width / 2, photo.midY() - size.height / 2, size.width, size.height});
    }
    const auto captionTop = captionTopConstraint.lock();
    const auto captionBottom = captionBottomConstraint.lock();
    // With the prototype's values the caption starts at 10 + 130 + 8 = 148. When
    // setCellWithMessage has set the spacing to 0 for an empty caption, it starts at 140.
    const double captionY = thumbTop + photoHeight + (captionTop ? captionTop->constant() : bubblePaddingY);
    // The height is measured at the photo's width, so the caption wraps under the photo and does
    // not widen the bubble. No text at all counts as zero height.
    const double captionHeight = caption && caption->text() ? caption->sizeThatFits({photoWidth, 0}).height : 0;
    inside.put(caption, Rect{bubblePaddingX, captionY, photoWidth, captionHeight});
    // The bubble ends below the caption: a caption 34 high gives 148 + 34 + 8 = 190, the bubble
    // height of the prototype.
    inside.size = {photoWidth + 2 * bubblePaddingX,
                   captionY + captionHeight + (captionBottom ? captionBottom->constant() : bubblePaddingY)};
    return inside;
}

void UserPhotoTableViewCell::awakeFromNib() {
    UserMessageTableViewCell::awakeFromNib();
    // Must come after the base call, which applies the consumer's colours; for an agent's photo
    // this replaces them. The null arguments are for the avatar views, which this cell does not
    // have.
    if (bubbleOnAgentSide_) styleAgentSide(timeStampLabel.lock().get(), nullptr, nullptr);
    layoutIfNeeded();
    if (auto width = thumbnailWidthConstraint.lock()) width->setConstant(CELL_PHOTO_WIDTH);
    // Remembers the prototype's spacing, because filling the cell may set the constraint to 0 and
    // a later fill has to restore it.
    if (auto top = captionTopConstraint.lock()) captionTopSpacing_ = top->constant();
    // shared_from_this needs the cell to be owned by a shared pointer already, so this method
    // cannot run on a cell built on the stack or from its constructor.
    std::weak_ptr<UserPhotoTableViewCell> weakSelf = std::static_pointer_cast<UserPhotoTableViewCell>(shared_from_this());
    if (auto stateImage = stateImageView.lock()) {
        // The recognizer belongs to a view that the cell keeps alive, so a strong capture of the
        // cell would form a cycle.
        stateImage->addGestureRecognizer(std::make_shared<platform::ui::TapGestureRecognizer>([weakSelf](auto&) {
            if (auto self = weakSelf.lock()) self->thumbnailViewTapped();
        }));
    }
}

void UserPhotoTableViewCell::setCellWithMessage(const std::shared_ptr<QVMessageEntity>& shown, bool showReceipt) {
    // Sets message, caption, delivery state and error mark first. For a null message it returns
    // early, and the code below then takes the path for an unusable file.
    UserMessageTableViewCell::setCellWithMessage(shown, showReceipt);
    // Clears any ring from an earlier message without animation; the paths below start it again
    // where a transfer is under way.
    hideRing(false);
    // A reused cell starts from the prototype: nothing of the photo it showed before stays.
    if (auto thumb = thumbnailView.lock()) thumb->setImage(std::nullopt);
    if (auto top = captionTopConstraint.lock()) top->setConstant(captionTopSpacing_);
    auto shownFile = shown ? shown->file() : nullptr;
    if (!shownFile && shown && isBeingPrepared(*shown)) {
        // The person's photo from its Send until its file is prepared: on its way, not broken.
        file = nullptr;
        if (auto caption = label.lock()) caption->setText(shown->content());
        if (shown->content().empty()) {
            // Without caption text the spacing above it is dropped too, so no gap for a missing
            // caption remains.
            if (auto top = captionTopConstraint.lock()) top->setConstant(0);
        }
        setStateImageView(FileStateImageName::none);
        showRingWaiting();
        if (auto thumb = thumbnailView.lock())
            thumb->accessibilityHint = LanguagesManager::localizedStringForKey(QVLanguagesKeys::accessibilityFileUploadingState);
        setNeedsLayout();
        return;
    }
    // A file without a state is treated like no file: the caption is still shown, with the broken
    // image over the empty photo.
    if (!shownFile || !shownFile->state()) {
        QVLOG_WARNING("Message file is nil or corrupted");
        file = nullptr;
        if (auto caption = label.lock()) caption->setText(shown ? std::optional(shown->content()) : std::nullopt);
        setStateImageView(FileStateImageName::broken);
        return;
    }
    // Has to be set before reports are handled, since the callbacks installed next draw only when
    // their file equals this member.
    file = shownFile;
    setFileBlocks(shownFile);
    // The order decides which state image wins. It is cleared first, then set for an upload error,
    // and the state handling, the thumbnail step and the photo request that follow may each
    // replace it.
    setStateImageView(FileStateImageName::none);
    if (shownFile->hasState(State::UploadError)) setStateImageView(FileStateImageName::downloadOrUploadError);
    handleFileState(*shownFile);
    setThumbnailImage(*shownFile);
    setLargeImage(shownFile);
    if (shown->content().empty()) {
        if (auto top = captionTopConstraint.lock()) top->setConstant(0);
    }
    setNeedsLayout();
}

// True for a user message that is still pending or created. A missing file is expected then; in
// any other case, including an agent's message, it counts as broken.
bool UserPhotoTableViewCell::isBeingPrepared(const QVMessageEntity& shown) {
    using Status = QVMessageEntity::MessageStatus;
    const auto status = shown.status();
    return shown.isUserMessage() && (status == Status::pending || status == Status::created);
}

void UserPhotoTableViewCell::handleFileState(QVFileEntity& shownFile) {
    // An absent or unknown state text gives an empty value: the switch is skipped, the hint stays
    // "not available" and the ring is hidden.
    const auto parsed = fromRaw<State>(shownFile.state().value_or(""));
    auto hint = QVLanguagesKeys::accessibilityFileNotAvailableState;
    // States with a transfer of their own draw the ring; the others (and unknown texts) hide it.
    bool hideRingAfterwards = true;
    if (parsed) {
        switch (*parsed) {
            // No file to transfer: just the hint changes, and the ring is left as the caller has
            // set it.
            case State::NoFile:
                hint = QVLanguagesKeys::accessibilityFileNoFileState;
                hideRingAfterwards = false;
                break;
            case State::PreUpload:
                showPreuploadUI(shownFile);
                hint = QVLanguagesKeys::accessibilityFileUploadingState;
                hideRingAfterwards = false;
                break;
            case State::Uploading:
                showUploadingUI(shownFile);
                hint = QVLanguagesKeys::accessibilityFileUploadingState;
                hideRingAfterwards = false;
                break;
            case State::PreDownload:
                // Removes an earlier mark or download button so that it does not cover the ring.
                if (auto stateImage = stateImageView.lock()) stateImage->setImage(std::nullopt);
                showPredownloadUI(shownFile);
                hint = QVLanguagesKeys::accessibilityFileDownloadingState;
                hideRingAfterwards = false;
                break;
            case State::Downloading:
                showDownloadingUI(shownFile);
                hint = QVLanguagesKeys::accessibilityFileDownloadingState;
                hideRingAfterwards = false;
                break;
            // Nothing is drawn for a synced file; its photo comes from the thumbnail and large
            // photo steps that follow.
            case State::Synced:
                hint = QVLanguagesKeys::accessibilityFileSyncedState;
                hideRingAfterwards = false;
                break;
            case State::DownloadError:
                setStateImageView(FileStateImageName::downloadOrUploadError);
                hint = QVLanguagesKeys::accessibilityFileDownloadedErrorState;
                hideRingAfterwards = false;
                break;
            // These states keep the default hint and have the ring hidden. The mark for
            // UploadError is set by setCellWithMessage before this method, the one for FetchError
            // after the switch.
            case State::FetchError:
            case State::Created:
            case State::UploadError:
            case State::GenerateError: break;
        }
    }
    if (auto thumb = thumbnailView.lock()) thumb->accessibilityHint = LanguagesManager::localizedStringForKey(hint);
    if (hideRingAfterwards) hideRing(false);
    if (parsed == State::FetchError) setStateImageView(FileStateImageName::broken);
}

void UserPhotoTableViewCell::setThumbnailImage(QVFileEntity& shownFile) {
    auto thumb = thumbnailView.lock();
    if (thumb) thumb->setIsAccessibilityElement(true);
    // The thumbnail fills the place until the large photo arrives; when one is found the state
    // image is left untouched, so an error mark or a missing mark stays as it was.
    if (auto image = shownFile.getThumbnailImage()) {
        if (thumb) {
            thumb->setImage(*image);
            thumb->contentMode = platform::ui::ContentMode::scaleAspectFill;
        }
        return;
    }
    // Without a thumbnail the photo counts as broken, except for a synced file, whose large photo
    // is requested next.
    if (!shownFile.hasState(State::Synced)) setStateImageView(FileStateImageName::broken);
}

// Requests the full photo and puts it in place of the thumbnail. When none is delivered, the state
// image tells why: an error mark if the file has no owner message or its download failed,
// otherwise a button to download it.
void UserPhotoTableViewCell::setLargeImage(const std::shared_ptr<QVFileEntity>& shownFile) {
    std::weak_ptr<UserPhotoTableViewCell> weakSelf = std::static_pointer_cast<UserPhotoTableViewCell>(shared_from_this());
    QVFileManager::instance().getPhotoFromFile(
        shownFile,
        [weakSelf, shownFile](const std::optional<platform::ui::Image>& photo) {
            // The cell may be gone when the answer comes, so it is captured weakly; the file is
            // captured strongly and can be asked for its state without a check.
            auto self = weakSelf.lock();
            if (!self) return;
            if (photo) {
                if (auto thumb = self->thumbnailView.lock()) thumb->setImage(*photo);
                return;
            }
            // A running transfer already shows its ring, and a mark over it would be misleading.
            if (shownFile->isTransferring()) return;
            if (!shownFile->ownerMessage()) {
                QVLOG_WARNING("file has no owner message!");
                self->setStateImageView(FileStateImageName::downloadOrUploadError);
            } else if (shownFile->hasState(State::DownloadError)) {
                self->setStateImageView(FileStateImageName::downloadOrUploadError);
            } else {
                self->setStateImageView(FileStateImageName::downloadButton);
            }
        },
        [weakSelf, shownFile](const platform::foundation::Error&) {
            auto self = weakSelf.lock();
            // A file that is merely created is not marked as failed when the request reports an
            // error.
            if (!self || shownFile->hasState(State::Created)) return;
            self->setStateImageView(FileStateImageName::downloadOrUploadError);
        });
}

void UserPhotoTableViewCell::setStateImageView(FileStateImageName imageName) {
    auto stateImage = stateImageView.lock();
    const std::string name(rawValue(imageName));
    // For none the lookup is skipped. An image that cannot be found ends up the same way, with the
    // state image removed.
    const auto image = imageName == FileStateImageName::none ? std::nullopt : platform::ui::Image::named(name, bundleIdentifier);
    if (!image) {
        QVLOG_DEBUG("Removing state image view view");
        if (stateImage) stateImage->setImage(std::nullopt);
        return;
    }
    QVLOG_DEBUG("Setting state image view for imagename: " + name);
    const auto size = image->size();
    // Keeps the image's proportions: 60 by 40 sets the ratio to 1.5. The height test prevents a
    // division by zero. The member must take the returned constraint, or the next change would
    // start from the old one.
    if (auto ratio = stateImageViewRatioConstraint.lock(); ratio && size.height > 0)
        stateImageViewRatioConstraint = LayoutConstraintAdditions::changeMultiplier(ratio, size.width / size.height);
    if (stateImage) stateImage->setImage(image);
}

void UserPhotoTableViewCell::setFileBlocks(const std::shared_ptr<QVFileEntity>& shownFile) {
    // The callbacks live on the file, so they hold it weakly (a file never keeps itself
    // alive), and hold the cell weakly (a cell that left the table is never kept by a
    // transfer). The cell draws a report only while it still shows that file: a cell reused
    // for another message ignores the transfers of the file it showed before.
    std::weak_ptr<UserPhotoTableViewCell> weakSelf = std::static_pointer_cast<UserPhotoTableViewCell>(shared_from_this());
    std::weak_ptr<QVFileEntity> weakFile = shownFile;
    // Wraps a report for the main queue. The part named always runs as long as the file exists, so
    // progress is recorded even when no cell shows it; work draws and needs a cell still showing
    // this file. Recording comes first, so the drawing sees the new value.
    auto onMain = [weakSelf, weakFile](std::function<void(UserPhotoTableViewCell&, QVFileEntity&)> work,
                                       std::function<void(QVFileEntity&)> always = {}) {
        // Both functions are moved into the queued task, because the locals of this call are gone
        // by the time it runs.
        platform::dispatch::Queue::main().async([weakSelf, weakFile, work = std::move(work), always = std::move(always)] {
            auto reported = weakFile.lock();
            if (!reported) return;
            if (always) always(*reported);
            auto self = weakSelf.lock();
            if (self && self->file == reported) work(*self, *reported);
        });
    };
    // Assigning replaces the callback set by an earlier fill, so the file reports to the cell that
    // was filled with it last.
    shownFile->completion = [onMain] {
        onMain([](UserPhotoTableViewCell& self, QVFileEntity&) {
            QVLOG_TRACE("Cell file completed");
            self.hideRing(true);
        });
    };
    shownFile->failure = [onMain](const platform::foundation::Error& error) {
        // The text is copied out now, since the error is passed by reference and the queued task
        // runs later.
        const auto text = error.localizedDescription();
        onMain([text](UserPhotoTableViewCell& self, QVFileEntity&) {
            QVLOG_TRACE("Cell file failed: " + text);
            self.setStateImageView(FileStateImageName::downloadOrUploadError);
            self.hideRing(true);
        });
    };
    shownFile->preUpload = [onMain] {
        // A new transfer draws its ring from the start, not from where an earlier attempt stopped.
        onMain(
            [](UserPhotoTableViewCell& self, QVFileEntity& reported) {
                self.setStateImageView(FileStateImageName::none);
                self.showPreuploadUI(reported);
            },
            [](QVFileEntity& reported) {
                reported.uploadPercentage = 0;
                announceLater(QVLanguagesKeys::accessibilityFileUploadAnnouncement);
            });
    };
    shownFile->uploading = [onMain](double progress) {
        // Zero marks the start of the transfer: the ring is drawn anew from the stored percentage.
        // Later values such as 0.4 are stored on the file and just move the existing ring.
        if (progress == 0) {
            onMain([](UserPhotoTableViewCell& self, QVFileEntity& reported) { self.showUploadingUI(reported); });
            return;
        }
        onMain([progress](UserPhotoTableViewCell& self,
                          QVFileEntity&) { if (auto ring = self.progressBar.lock()) ring->setProgress(progress); },
               [progress](QVFileEntity& reported) {
                   QVLOG_TRACE("Cell file uploading: " + std::to_string(progress));
                   reported.uploadPercentage = progress;
               });
    };
    shownFile->preDownload = [onMain] {
        onMain([](UserPhotoTableViewCell& self, QVFileEntity& reported) { self.showPredownloadUI(reported); },
               [](QVFileEntity& reported) {
                   // The stored progress is reset before the ring is drawn, and the announcement
                   // is made even if no cell shows the file.
                   reported.downloadPercentage = 0;
                   announceLater(QVLanguagesKeys::accessibilityFileDownloadAnnouncement);
               });
    };
    shownFile->downloading = [onMain](double progress) {
        // Same split as for uploading, with the download's own stored percentage.
        if (progress == 0) {
            onMain([](UserPhotoTableViewCell& self, QVFileEntity& reported) { self.showDownloadingUI(reported); });
            return;
        }
        onMain([progress](UserPhotoTableViewCell& self,
                          QVFileEntity&) { if (auto ring = self.progressBar.lock()) ring->setProgress(progress); },
               [progress](QVFileEntity& reported) {
                   QVLOG_TRACE("Cell file downloading: " + std::to_string(progress));
                   reported.downloadPercentage = progress;
               });
    };
    shownFile->synced = [onMain] {
        // The check in onMain has made sure that self.file is the reporting file, so the photo
        // requested belongs to the message shown.
        onMain([](UserPhotoTableViewCell& self, QVFileEntity&) { self.setLargeImage(self.file); });
    };
}

// Used while no progress value exists yet: before an upload or a download starts, and while the
// file is being prepared.
void UserPhotoTableViewCell::showRingWaiting() {
    const auto& config = ScreenSettings::shared();
    if (auto ring = progressBar.lock())
        ring->showLoading(config.fileCellLoaderFillColor, config.fileCellLoaderRingProgressColor,
                          config.fileCellLoaderRingBackgroundColor, ringStrokeWidth, ringFontSize,
                          platform::ui::Color::lightGray());
}

// Draws the ring for a known progress value. Both transfer directions use it, so their look stays
// the same.
void UserPhotoTableViewCell::showRingProgress(double endValue) {
    const auto& config = ScreenSettings::shared();
    if (auto ring = progressBar.lock())
        ring->show(endValue, config.fileCellLoaderFillColor, config.fileCellLoaderRingProgressColor,
                   config.fileCellLoaderRingBackgroundColor, ringStrokeWidth, std::nullopt, ringFontSize,
                   platform::ui::Color::lightGray());
}

void UserPhotoTableViewCell::hideRing(bool animated) {
    if (auto ring = progressBar.lock()) ring->dismiss(animated);
}

// Leaves the state image alone, unlike showPredownloadUI; the callers have cleared it or set it
// beforehand.
void UserPhotoTableViewCell::showPreuploadUI(QVFileEntity&) {
    QVLOG_TRACE("Cell file preUpload");
    showRingWaiting();
}

void UserPhotoTableViewCell::showUploadingUI(QVFileEntity& shownFile) {
    QVLOG_TRACE("Cell file uploading");
    // Takes the value recorded on the file, so a cell filled during a transfer, say at 0.4, starts
    // from there and not from zero.
    showRingProgress(shownFile.uploadPercentage);
}

void UserPhotoTableViewCell::showPredownloadUI(QVFileEntity&) {
    QVLOG_TRACE("Cell file preDownload");
    // The download button or error mark must go before the ring appears in the same place. The
    // preDownload report comes straight here, so the clearing cannot be left to handleFileState.
    if (auto stateImage = stateImageView.lock()) stateImage->setImage(std::nullopt);
    showRingWaiting();
}

void UserPhotoTableViewCell::showDownloadingUI(QVFileEntity& shownFile) {
    QVLOG_TRACE("Cell file downloading");
    showRingProgress(shownFile.downloadPercentage);
}

void UserPhotoTableViewCell::thumbnailViewTapped() {
    // The file is null while a photo is being prepared and when the message has no usable file; a
    // tap then does nothing but log.
    if (!file) {
        QVLOG_WARNING("UserPhotoTableViewCell tapped buy no file to present");
        return;
    }
    // A tap during a transfer is ignored, so the delegate is not asked to act on the same file
    // again.
    if (isTransferState(file->state())) {
        QVLOG_DEBUG("File has already started a progress or in progress");
        return;
    }
    // The delegate is held weakly and decides what a tap means, whether the photo is there, failed
    // or still to be downloaded.
    if (auto delegate = photoDelegate.lock()) delegate->userPhotoTableViewCellThumbnailTapped(*file, *this);
}

void UserPhotoTableViewCell::configureCellAccessibility() {
    // The base class calls this through its virtual while filling the cell, which is before the
    // file is looked at; it may therefore rely on message and caption but not on the file.
    if (!message) return;
    auto thumb = thumbnailView.lock();
    if (thumb) thumb->setAccessibilityLabel(ConversationCellAccessibilityHelper::accessibilityLabelTextForMessage(*message));
    auto caption = label.lock();
    // An empty caption is left out of the elements, so assistive technology does not stop at a
    // blank text.
    const bool hasCaption = caption && !caption->text().value_or("").empty();
    std::vector<std::shared_ptr<View>> elements;
    // The photo comes first and carries the description of the message, in place of the text label
    // in the base cell. Null entries, including the omitted caption, are filtered out below.
    for (std::shared_ptr<View> view : std::initializer_list<std::shared_ptr<View>>{
             thumb, hasCaption ? std::shared_ptr<View>(caption) : nullptr, errorView.lock(), checkmarks.lock(),
             readReceiptLabel.lock(), timeStampLabel.lock()})
        if (view) elements.push_back(view);
    accessibilityElements = elements;
}

}  // namespace orvanta
