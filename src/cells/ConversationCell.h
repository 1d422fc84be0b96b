#pragma once

#include "persistence/entities/QVConversationEntity.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/lists/TableViewCell.h"

#include <memory>
#include <string>
#include <vector>

namespace orvanta {

// A row of the all-conversations list: the brand's name, the newest message's text and a
// badge with the number of received messages not read yet.
class ConversationCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* reuseIdentifierName = "ConversationCell";

    explicit ConversationCell(std::string reuseIdentifier = reuseIdentifierName);

    // A row laid out as its prototype and woken up.
    static std::shared_ptr<ConversationCell> make(const std::string& reuseIdentifier = reuseIdentifierName);

    std::weak_ptr<platform::ui::Label> remoteName;
    std::weak_ptr<platform::ui::Label> lastMessage;
    std::weak_ptr<platform::ui::View> unreadContainer;
    std::weak_ptr<platform::ui::Label> unreadCount;
    std::shared_ptr<QVConversationEntity> conversation;

    // Styles the badge once.
    void awakeFromNib() override;
    // Fills the row from `conversation`.
    virtual void setLabels();
    // The badge keeps to the row's trailing edge at any width, the texts end before it.
    void layoutSubviews() override;

protected:
    virtual void buildPrototype();
    std::vector<std::shared_ptr<platform::ui::View>> prototypeViews_;
};

}  // namespace orvanta
