#include "screens/conversation/ConversationMessageTable.h"

#include "cells/MessageCellProvider.h"
#include "cells/MessageTableViewCell.h"
#include "cells/UnreadMessagesTableViewCell.h"
#include "cells/UserPhotoTableViewCell.h"
#include "content/cells/RemoteMessageStructuredContentContainerCell.h"
#include "engine/manager/ZEMManager.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/constants/QVLanguage.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/settings/CoreSettings.h"
#include "foundation/uikit/FontAdditions.h"
#include "foundation/uikit/TableViewAdditions.h"
#include "persistence/data/ConversationDataSource.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/messagelist/QVFetchedResultController.h"
#include "persistence/queries/ConversationParamProtocol.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/TimeZone.h"
#include "platform/ui/Screen.h"
#include "platform/ui/controllers/Nib.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/lists/TableView.h"
#include "platform/ui/views/LayoutConstraint.h"
#include "screens/adapter/UIAdapterDelegate.h"
#include "screens/conversation/ConversationViewController.h"
#include "views/MessagingViewIdentifiers.h"
#include "views/controls/ChatSeparatorView.h"
#include "views/settings/ScreenSettings.h"
#include "views/timestamps/UITimestampsFormatter.h"
#include "views/typing/RemoteUserIsTypingTableFooterView.h"

#include <cmath>

namespace orvanta {

using platform::ui::IndexPath;
using platform::ui::TableView;
using platform::ui::TableViewCell;
using platform::ui::View;

namespace {

// The library's own bundle, when it can be used to load views; logs why not.
bool libraryBundleUsable() {
    const auto bundle = platform::foundation::Bundle::forIdentifier(bundleIdentifier);
    if (!bundle) {
        QVLOG_ERROR("Cannot find Bundle! Cannot proceed with instantiating xibs");
        return false;
    }
    if (bundle == platform::foundation::Bundle::main()) {
        QVLOG_ERROR("SDK UI is trying to use application main bundle! Cannot proceed with instantiating xibs");
        return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<QVMessageEntity> ConversationMessageTable::messageAt(const IndexPath& indexPath) {
    if (!screen_.qvFetchedResultsController) return nullptr;
    return screen_.qvFetchedResultsController->object({indexPath.section, indexPath.row}).message();
}

std::shared_ptr<TableViewCell> ConversationMessageTable::cellForRow(TableView& table, const IndexPath& indexPath) {
    auto& list = screen_.qvFetchedResultsController;
    if (!list) return MessageCellProvider::plainCell();
    const auto object = list->object({indexPath.section, indexPath.row});
    if (auto divider = object.customObjectAs<CustomCellData>()) {
        if (auto cell = table.dequeueReusableCell(ConversationViewController::unreadDividerReuseIdentifier, indexPath)) {
            TableViewAdditions::setQvCellObject(*cell, divider);
            cell->accessibilityIdentifier.reset();
            if (auto row = std::dynamic_pointer_cast<UnreadMessagesTableViewCell>(cell)) row->setCell(*divider);
            return cell;
        }
        // Until the divider's own cell is registered, a plain row carries its text.
        auto cell = MessageCellProvider::plainCell();
        if (auto label = cell->textLabel()) label->setText(divider->text);
        cell->setAccessibilityLabel(divider->text);
        return cell;
    }
    // Link and phone taps in the bubble's label come to the screen; an adapter that answers gives
    // agent-side cells their default avatar, otherwise they keep their configured one.
    MessageCellProvider::Wiring wiring;
    wiring.labelDelegate = std::static_pointer_cast<platform::ui::AttributedLabelDelegate>(screen_.sharedSelf());
    wiring.cellDelegate = std::static_pointer_cast<MessageTableViewCellDelegate>(screen_.sharedSelf());
    const auto adapter = screen_.adapterDelegate;
    const auto query = screen_.conversationQuery;
    if (adapter && query && adapter->respondsToSelector(UIAdapterDelegate::Selector::getDefaultRecepientAvatarImage))
        wiring.defaultAvatar = [adapter, query] { return adapter->getDefaultRecepientAvatarImage(*query); };
    auto cell = MessageCellProvider::cellForMessage(table, object.message(), indexPath, wiring);
    // A host tells the message's row by it, wherever the row lies and whatever other row shows the
    // same words; a reused cell drops the one of the message it showed before.
    const auto stored = object.message() ? object.message()->objectID() : platform::store::ObjectID();
    if (stored.isValid()) {
        cell->accessibilityIdentifier = MessagingViewIdentifiers::messageRowPrefix + std::to_string(stored.key());
    } else {
        cell->accessibilityIdentifier.reset();
    }
    // A card's buttons and pictures report to the screen; a reused card cell is attached again.
    if (auto card = std::dynamic_pointer_cast<RemoteMessageStructuredContentContainerCell>(cell))
        card->structuredContentCellDelegate =
            std::static_pointer_cast<RemoteMessageStructuredContentContainerCellDelegate>(screen_.sharedSelf());
    // Thumbnail taps come to the screen.
    if (auto photo = std::dynamic_pointer_cast<UserPhotoTableViewCell>(cell))
        photo->photoDelegate = std::static_pointer_cast<UserPhotoTableViewCellDelegate>(screen_.sharedSelf());
    return cell;
}

std::string ConversationMessageTable::titleForHeader(int section) {
    const std::string name =
        screen_.qvFetchedResultsController ? screen_.qvFetchedResultsController->sectionName(section) : std::string();
    const auto& core = CoreSettings::shared();
    std::string format = ScreenSettings::shared().qvDateFormat.value_or("") + '\n' +
                         std::string(rawValue(core.language)) + '_' + core.country.value_or("");
    // The local day is looked up again once the clock has moved on (the zone's offset is not
    // free), not on every header of a layout.
    const double now = platform::foundation::Date::now().timeIntervalSince1970();
    std::int64_t day = titlesDay_;
    if (now < titlesCheckedAt_ || now - titlesCheckedAt_ >= 1.0) {
        const platform::foundation::Date date(now);
        const double local =
            now + static_cast<double>(platform::foundation::TimeZone::current().secondsFromGMT(date));
        day = static_cast<std::int64_t>(std::floor(local / 86400.0));
        titlesCheckedAt_ = now;
    }
    if (day != titlesDay_ || format != titlesFormat_) {
        sectionTitles_.clear();
        titlesDay_ = day;
        titlesFormat_ = std::move(format);
    }
    auto [title, fresh] = sectionTitles_.try_emplace(name);
    if (fresh) title->second = UITimestampsFormatter::getFormattedSectionTitle(name);
    return title->second;
}

double ConversationMessageTable::getHeaderHeight(const std::string& title) {
    auto label = std::make_shared<platform::ui::Label>();
    label->setFont(FontAdditions::qvPreferredFont(platform::ui::TextStyle::body, QVPreferredFontType::conversationFeed));
    label->setText(title);
    return label->systemLayoutSizeFitting(View::layoutFittingCompressedSize()).height + headerPadding;
}

double ConversationMessageTable::heightForHeader(int section) {
    lastHeaderHeight_ = getHeaderHeight(titleForHeader(section));
    return *lastHeaderHeight_;
}

std::shared_ptr<ChatSeparatorView> ConversationMessageTable::instantiateChatSeparatorView() {
    if (!libraryBundleUsable()) return nullptr;
    const auto objects = platform::ui::Nib::instantiate("ChatSeparator", nullptr, bundleIdentifier);
    auto separator = objects.empty() ? nullptr : std::dynamic_pointer_cast<ChatSeparatorView>(objects.front());
    if (!separator) {
        const auto first = objects.empty() ? nullptr : std::dynamic_pointer_cast<View>(objects.front());
        QVLOG_ERROR("Cannot instantiate separator from Nib file. instantiatedNibContent lenght = " +
                    std::to_string(objects.size()) + ", separator = " + (first ? first->debugDescription() : ""));
    }
    return separator;
}

std::shared_ptr<View> ConversationMessageTable::viewForHeader(int section) {
    auto separator = instantiateChatSeparatorView();
    if (!separator) return nullptr;
    const auto& settings = ScreenSettings::shared();
    separator->setBackgroundColor(settings.dateSeparatorBackgroundColor);
    separator->setAlpha(headerAlpha);
    auto title = separator->titleLabel;
    if (title) {
        title->setBackgroundColor(settings.dateSeparatorTitleBackgroundColor);
        title->setTextColor(settings.dateSeparatorTextColor);
    }
    if (separator->leftSeparatorView) separator->leftSeparatorView->setBackgroundColor(settings.dateSeparatorLineBackgroundColor);
    if (separator->rightSeparatorView) separator->rightSeparatorView->setBackgroundColor(settings.dateSeparatorLineBackgroundColor);
    if (!title) return separator;
    const std::string text = titleForHeader(section);
    title->setText(text);
    title->setFont(FontAdditions::qvPreferredFont(platform::ui::TextStyle::footnote, QVPreferredFontType::conversationFeed));
    const double width = FontAdditions::sizeOfString(title->font(), text, platform::ui::Screen::main().bounds().width()).width;
    for (const auto& constraint : title->constraints()) {
        if (constraint->identifier == ChatSeparatorView::labelWidthConstraintIdentifier)
            constraint->setConstant(width + headerPadding);
    }
    return separator;
}

std::optional<std::string> ConversationMessageTable::heightKey(const QVMessageEntity& message) {
    // Previews and cards change their height as their content arrives: never cached.
    if (message.isLinkPreview() || message.isStructuredContent()) return std::nullopt;
    const auto id = message.objectID();
    if (id.isTemporaryID()) return std::nullopt;
    return id.uriRepresentation();
}

std::optional<double> ConversationMessageTable::estimatedHeightForRow(const IndexPath& indexPath) {
    // The table asks for every row when it loads: with no height kept yet (a screen that just
    // opened) there is nothing to look the message up for.
    if (screen_.rowsHeights.empty()) return TableView::automaticDimension;
    const auto message = messageAt(indexPath);
    if (!message || message->objectID().isTemporaryID()) return TableView::automaticDimension;
    const auto key = message->objectID().uriRepresentation();
    if (auto found = screen_.rowsHeights.find(key); found != screen_.rowsHeights.end()) return found->second;
    return TableView::automaticDimension;
}

void ConversationMessageTable::saveRowHeight(TableViewCell& cell, const IndexPath& indexPath) {
    // A cell that ends being displayed after rows were deleted still names its old place, which
    // the list may no longer have: the cell's own message is the one measured.
    std::shared_ptr<QVMessageEntity> message;
    if (const auto* bubble = dynamic_cast<const MessageTableViewCell*>(&cell)) message = bubble->message;
    const auto& list = screen_.qvFetchedResultsController;
    if (!message && list && indexPath.section < list->numberOfSections()) message = messageAt(indexPath);
    if (!message || message->isDeleted()) return;
    if (auto key = heightKey(*message)) screen_.rowsHeights[*key] = cell.frame().size.height;
}

void ConversationMessageTable::willDisplayCell(TableViewCell& cell, const IndexPath& indexPath) {
    saveRowHeight(cell, indexPath);
    if (auto* bubble = dynamic_cast<MessageTableViewCell*>(&cell)) bubble->initShapes();
}

void ConversationMessageTable::didEndDisplayingCell(TableViewCell& cell, const IndexPath& indexPath) {
    saveRowHeight(cell, indexPath);
}

void ConversationMessageTable::objectChanged(const std::shared_ptr<platform::store::ManagedObject>& object) {
    if (!object || object->objectID().isTemporaryID()) return;
    screen_.rowsHeights.erase(object->objectID().uriRepresentation());
}

// MARK: - Typing footer

std::shared_ptr<View> ConversationMessageTable::getRemoteUserIsTypingView() {
    std::shared_ptr<RemoteUserIsTypingTableFooterView> footer;
    if (platform::foundation::Bundle::forIdentifier(bundleIdentifier)) {
        const auto objects = platform::ui::Nib::instantiate("IsTypingFooterView", screen_.sharedSelf(), bundleIdentifier);
        if (!objects.empty()) footer = std::dynamic_pointer_cast<RemoteUserIsTypingTableFooterView>(objects.front());
    }
    if (!footer) {
        QVLOG_ERROR("Cannot instantiate isTypingFooterView from Nib file");
        return View::make();
    }
    if (screen_.conversationQuery) {
        if (auto agent = ConversationDataSource::instance().getAssignedAgent(*screen_.conversationQuery)) {
            if (auto url = agent->profileImageURL()) footer->setupUserAvatar(*url);
        }
    }
    auto container = View::make(footer->frame());
    container->addSubview(footer);
    return container;
}

void ConversationMessageTable::configureTableFooterView() {
    auto table = screen_.tableView();
    auto current = screen_.conversation();
    if (current && screen_.remoteUserTyping) {
        auto footer = getRemoteUserIsTypingView();
        footer->setIsAccessibilityElement(true);
        const auto name = screen_.zemManager.agentNameUIRepresentation(current);
        footer->setAccessibilityLabel(
            name ? LanguagesManager::localizedFormat(QVLanguagesKeys::accessibilityAgentIsTyping, {*name})
                 : LanguagesManager::localizedStringForKey(QVLanguagesKeys::accessibilityAgentWithoutNameIsTyping));
        table->setTableFooterView(footer);
        return;
    }
    // No room is kept where the footer was: it would stay blank under the newest message until
    // the agent types again, most of the list on a short screen. The room above the list (a
    // banner's) is not the footer's to change.
    auto inset = table->contentInset();
    if (inset.bottom != 0) {
        inset.bottom = 0;
        table->setContentInset(inset);
    }
    if (table->tableFooterView()) table->setTableFooterView(nullptr);
}

}  // namespace orvanta
