/*
 * Declares a process-wide, in-memory board whose readers can detect changes by comparing counts
 * instead of contents.
 */
#pragma once

#include "platform/ui/Image.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

// The system pasteboard (copy and paste), kept in memory.
class Pasteboard {
public:
    static Pasteboard& general();

    std::optional<std::string> string() const;
    void setString(std::optional<std::string> text);
    // A reference to the live list: it shows later changes, so copy it to keep a snapshot.
    const std::vector<std::string>& strings() const { return strings_; }
    void setStrings(std::vector<std::string> strings);
    const std::optional<Image>& image() const { return image_; }
    void setImage(std::optional<Image> image);
    const std::optional<std::string>& url() const { return url_; }
    void setUrl(std::optional<std::string> url);
    bool hasStrings() const { return !strings_.empty(); }
    // Goes up by one with every change.
    long changeCount() const { return changeCount_; }
    // Empties all three slots but counts as one change, so the count rises by 1, not 3.
    void clear();

private:
    std::vector<std::string> strings_;
    std::optional<Image> image_;
    std::optional<std::string> url_;
    long changeCount_ = 0;
};

}  // namespace platform::ui
