/*
 * Source rows are added into one row of per-channel sums until a row arrives that maps to the next
 * output row; flush() then divides the sums by the pixels behind them and writes the finished
 * line. Columns are mapped once, in the constructor, and rows as they come, both by the same
 * integer scaling. A failed allocation sticks: later rows are ignored and take() returns nothing.
 */
#include "platform/media/RowDownscaler.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace platform::media {

RowDownscaler::RowDownscaler(std::uint32_t width, std::uint32_t height, std::uint32_t outWidth,
                             std::uint32_t outHeight)
    : width_(width),
      height_(height),
      outWidth_(outWidth),
      outHeight_(outHeight),
      column_(width),
      columnCount_(outWidth, 0),
      sums_(std::size_t{outWidth} * 4, 0) {
    for (std::uint32_t x = 0; x < width_; ++x) {
        // Shrinking 5 columns to 2 sends columns 0 to 2 to output 0 and columns 3 and 4 to output
        // 1, so the counts are 3 and 2. The product is taken in 64 bits because it can pass 32.
        column_[x] = static_cast<std::uint32_t>(std::uint64_t{x} * outWidth_ / width_);
        ++columnCount_[column_[x]];
    }
}

void RowDownscaler::addRow(const std::uint8_t* rgba) {
    if (row_ >= height_ || failed_) return;
    const auto target = static_cast<std::uint32_t>(std::uint64_t{row_} * outHeight_ / height_);
    if (target != outRow_) {
        // Must run before outRow_ moves on, since flush() writes the line outRow_ names.
        flush();
        outRow_ = target;
    }
    for (std::uint32_t x = 0; x < width_; ++x) {
        std::uint64_t* sum = &sums_[std::size_t{column_[x]} * 4];
        const std::uint8_t* pixel = rgba + std::size_t{x} * 4;
        sum[0] += pixel[0];
        sum[1] += pixel[1];
        sum[2] += pixel[2];
        sum[3] += pixel[3];
    }
    ++rowsInSum_;
    ++row_;
}

void RowDownscaler::flush() {
    if (rowsInSum_ == 0 || outRow_ >= outHeight_) return;
    const std::size_t rowBytes = std::size_t{outWidth_} * 4;
    // Rows are added inside a decoder's read loop: running out of memory is told by failed().
    if (!tryGrowTo(out_, (std::size_t{outRow_} + 1) * rowBytes, rowBytes * outHeight_)) {
        failed_ = true;
        return;
    }
    std::uint8_t* line = &out_[std::size_t{outRow_} * rowBytes];
    for (std::uint32_t x = 0; x < outWidth_; ++x) {
        const std::uint64_t count = std::uint64_t{columnCount_[x]} * rowsInSum_;
        for (int c = 0; c < 4; ++c) {
            std::uint64_t& sum = sums_[std::size_t{x} * 4 + c];
            // Adding half the count rounds to nearest: a sum of 5 over 2 pixels gives 3.
            line[std::size_t{x} * 4 + c] = static_cast<std::uint8_t>(count ? (sum + count / 2) / count : 0);
            sum = 0;
        }
    }
    rowsInSum_ = 0;
}

std::optional<std::vector<std::uint8_t>> RowDownscaler::take() {
    // No later row arrives to push out the last output row.
    flush();
    // Rows never added stay zero, as a frame filled up front had them.
    const std::size_t size = std::size_t{outWidth_} * outHeight_ * 4;
    if (failed_ || !tryGrowTo(out_, size, size)) {
        failed_ = true;
        return std::nullopt;
    }
    return std::move(out_);
}

bool RowDownscaler::tryGrowTo(std::vector<std::uint8_t>& bytes, std::size_t size, std::size_t total) noexcept {
    if (size <= bytes.size()) return true;
    try {
        if (size > bytes.capacity()) {
            bytes.reserve(std::min(std::max(size, bytes.capacity() * 2), std::max(size, total)));
        }
        bytes.resize(size);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void RowDownscaler::fit(std::uint32_t width, std::uint32_t height, std::uint32_t maxWidth, std::uint32_t maxHeight,
                        std::uint32_t& outWidth, std::uint32_t& outHeight) {
    maxWidth = std::max<std::uint32_t>(maxWidth, 1);
    maxHeight = std::max<std::uint32_t>(maxHeight, 1);
    if (width <= maxWidth && height <= maxHeight) {
        outWidth = width;
        outHeight = height;
        return;
    }
    // The tighter side decides: 4000 x 1000 within 100 x 100 takes 0.025, not 0.1, and gives 100 x
    // 25.
    const double factor = std::min(static_cast<double>(maxWidth) / width, static_cast<double>(maxHeight) / height);
    // A very thin picture can round to 0, which the clamp lifts to 1.
    outWidth = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::lround(width * factor)), 1, maxWidth);
    outHeight = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::lround(height * factor)), 1, maxHeight);
}

}  // namespace platform::media
