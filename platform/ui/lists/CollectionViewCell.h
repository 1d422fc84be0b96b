#pragma once

#include "platform/ui/views/View.h"

#include <memory>
#include <string>

namespace platform::ui {

// An item of a collection view; content goes in contentView. Reused by identifier like
// table cells: prepareForReuse() runs when it is dequeued again.
class CollectionViewCell : public View {
public:
    CollectionViewCell() = default;
    explicit CollectionViewCell(const Rect& frame) : View(frame) {}

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::string identifier) { reuseIdentifier_ = std::move(identifier); }

    std::shared_ptr<View> contentView();
    std::shared_ptr<View> backgroundView;
    std::shared_ptr<View> selectedBackgroundView;

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }

    virtual void prepareForReuse() {}
    int reuseCount() const { return reuseCount_; }
    void noteReused() { ++reuseCount_; }

    void layoutSubviews() override;

private:
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    bool selected_ = false;
    bool highlighted_ = false;
    int reuseCount_ = 0;
};

}  // namespace platform::ui
