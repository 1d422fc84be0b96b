// Photo thumbnails: a 12-megapixel photo resized and blurred into the 120 x 90 thumbnail the
// library stores beside each photo, against copying the photo's pixel buffer once (memcpy)
// and a naive single-pass block average, measured in the same run. Prints each figure
// beside its reference; exits non-zero when the thumbnail takes more CPU time than its budget.

#include "foundation/uikit/ImageAdditions.h"
#include "platform/media/ImageProcessing.h"
#include "platform/ui/Image.h"

#include "bench/BenchPhoto.h"
#include "bench/BenchReport.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using orvanta::ImageAdditions;
using platform::media::ImageProcessing;
using platform::ui::Image;
using platform::ui::Size;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr double kBudgetMs = 150.0;
const Size kThumbnailBounds{120, 120};

const Image& photo() { return orvanta::bench::cameraPhoto(); }

// What photo preparation does: fit in 120 x 120, redraw (with its JPEG pass), blur radius 2.
void BM_PhotoToBlurredThumbnail(benchmark::State& state) {
    const Image& source = photo();
    const Size target = ImageProcessing::fitPixelSize(
        {static_cast<double>(source.pixelWidth()), static_cast<double>(source.pixelHeight())}, kThumbnailBounds);
    for (auto _ : state) {
        const Image thumbnail = ImageAdditions::resized(source, target, 1.0);
        auto blurred = ImageAdditions::blurImage(thumbnail, 2.0, target);
        benchmark::DoNotOptimize(blurred);
    }
}

void BM_MemcpyPixelBuffer(benchmark::State& state) {
    const std::vector<std::uint8_t>& pixels = *photo().pixelData();
    std::vector<std::uint8_t> copy(pixels.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), pixels.data(), pixels.size());
        benchmark::ClobberMemory();
    }
}

// A naive single pass: each thumbnail pixel the plain sum of its whole-pixel block of the
// photo, integer arithmetic, no blur. It reads every pixel once, as ours must.
void BM_NaiveBlockAverage(benchmark::State& state) {
    const Image& source = photo();
    const std::uint8_t* pixels = source.pixelData()->data();
    const int tw = 120;
    const int th = 90;
    for (auto _ : state) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(tw) * th * 4);
        for (int y = 0; y < th; ++y) {
            const int y0 = y * kHeight / th;
            const int y1 = (y + 1) * kHeight / th;
            for (int x = 0; x < tw; ++x) {
                const int x0 = x * kWidth / tw;
                const int x1 = (x + 1) * kWidth / tw;
                std::uint32_t sum[3] = {0, 0, 0};
                for (int sy = y0; sy < y1; ++sy) {
                    const std::uint8_t* p = pixels + (static_cast<std::size_t>(sy) * kWidth + x0) * 4;
                    for (int sx = x0; sx < x1; ++sx, p += 4) {
                        sum[0] += p[0];
                        sum[1] += p[1];
                        sum[2] += p[2];
                    }
                }
                const auto count = static_cast<std::uint32_t>((y1 - y0) * (x1 - x0));
                std::uint8_t* o = &out[(static_cast<std::size_t>(y) * tw + x) * 4];
                for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>(sum[c] / count);
                o[3] = 255;
            }
        }
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(BM_PhotoToBlurredThumbnail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyPixelBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveBlockAverage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    photo();  // built once, outside the timings
    const auto report = orvanta::bench::runBenchmarks(argc, argv);
    orvanta::bench::Goals goals(report);
    std::printf("\n");
    // The budget is judged on CPU time: on a busy machine the wall clock also counts the time
    // other processes held the cores.
    goals.atMost("12 MP photo to blurred thumbnail, CPU", report.cpuTime("BM_PhotoToBlurredThumbnail"), kBudgetMs, "ms",
                 orvanta::bench::format("wall %.3f ms; reference memcpy of the pixels %.3f ms, naive block average "
                                        "%.3f ms",
                                        report.realTime("BM_PhotoToBlurredThumbnail"),
                                        report.realTime("BM_MemcpyPixelBuffer"), report.realTime("BM_NaiveBlockAverage")));
    return goals.exitCode();
}
