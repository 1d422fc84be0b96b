#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::media {

// Shrinks a picture that arrives one RGBA row at a time, top to bottom, by averaging the box
// of source pixels behind each output pixel. It holds the output and one row of sums, never
// the source frame, so a decoder can shrink a picture much larger than the memory it may use.
// The output is taken as its rows are made: a picture refused half-way costs what was read.
class RowDownscaler {
public:
    // outWidth <= width and outHeight <= height, none of them zero.
    RowDownscaler(std::uint32_t width, std::uint32_t height, std::uint32_t outWidth, std::uint32_t outHeight);

    // The next source row: width * 4 bytes.
    void addRow(const std::uint8_t* rgba);
    // The output (outWidth * outHeight * 4 bytes), once every source row was added; none when
    // the memory for it was not there.
    std::optional<std::vector<std::uint8_t>> take();

    // The largest size within maxWidth x maxHeight with the aspect of width x height (at least
    // one pixel each way); the size itself when it fits.
    static void fit(std::uint32_t width, std::uint32_t height, std::uint32_t maxWidth, std::uint32_t maxHeight,
                    std::uint32_t& outWidth, std::uint32_t& outHeight);
    // Grows bytes to size (zeros), at most doubling its room each time and never past total:
    // a buffer filled row by row costs the rows that came, not the frame a header promised.
    // False, with bytes as they were, when the memory is not there.
    static bool tryGrowTo(std::vector<std::uint8_t>& bytes, std::size_t size, std::size_t total) noexcept;

private:
    void flush();

    std::uint32_t width_;
    std::uint32_t height_;
    std::uint32_t outWidth_;
    std::uint32_t outHeight_;
    std::uint32_t row_ = 0;     // source rows added
    std::uint32_t outRow_ = 0;  // the output row being summed
    std::uint32_t rowsInSum_ = 0;
    std::vector<std::uint32_t> column_;  // output column of each source column
    std::vector<std::uint32_t> columnCount_;
    std::vector<std::uint64_t> sums_;
    std::vector<std::uint8_t> out_;
    bool failed_ = false;
};

}  // namespace platform::media
