#pragma once

#include "platform/ui/IndexPath.h"
#include "platform/store/ManagedObject.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui {
class TableView;
class TableViewCell;
class View;
}  // namespace platform::ui

namespace orvanta {

class ChatSeparatorView;
class ConversationViewController;
class QVMessageEntity;

// The screen's table: message cells picked by type and wired to the screen, day headers,
// the typing footer and the cache of row heights (by the stored message, forgotten when the
// message changes or the list is rebuilt). Main queue only.
class ConversationMessageTable {
public:
    static constexpr double headerPadding = 10.0;
    static constexpr double headerAlpha = 0.9;

    explicit ConversationMessageTable(ConversationViewController& screen) : screen_(screen) {}

    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& table,
                                                           const platform::ui::IndexPath& indexPath);
    std::string titleForHeader(int section);
    double heightForHeader(int section);
    // The last header measured stands for those not in view yet: day titles are one line each.
    std::optional<double> estimatedHeightForHeader() const { return lastHeaderHeight_; }
    std::shared_ptr<platform::ui::View> viewForHeader(int section);
    std::optional<double> estimatedHeightForRow(const platform::ui::IndexPath& indexPath);
    void willDisplayCell(platform::ui::TableViewCell& cell, const platform::ui::IndexPath& indexPath);
    void didEndDisplayingCell(platform::ui::TableViewCell& cell, const platform::ui::IndexPath& indexPath);
    // A changed or deleted message is measured afresh the next time it shows.
    void objectChanged(const std::shared_ptr<platform::store::ManagedObject>& object);

    void configureTableFooterView();
    std::shared_ptr<platform::ui::View> getRemoteUserIsTypingView();
    std::shared_ptr<ChatSeparatorView> instantiateChatSeparatorView();
    static double getHeaderHeight(const std::string& title);

    // The cache key of a stored message; nothing for one not saved yet or never cached.
    static std::optional<std::string> heightKey(const QVMessageEntity& message);

private:
    void saveRowHeight(platform::ui::TableViewCell& cell, const platform::ui::IndexPath& indexPath);
    std::shared_ptr<QVMessageEntity> messageAt(const platform::ui::IndexPath& indexPath);

    ConversationViewController& screen_;
    // Day titles by section name: each costs a date parse and format, and changes only with
    // the local day (today's reads as such), the date format and the language.
    std::map<std::string, std::string> sectionTitles_;
    std::optional<double> lastHeaderHeight_;
    std::int64_t titlesDay_ = 0;
    double titlesCheckedAt_ = -1e300;
    std::string titlesFormat_;
};

}  // namespace orvanta
