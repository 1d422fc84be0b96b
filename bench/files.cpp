// Photos on disk: preparing a picked 12-megapixel photo (decode, fit into 800 x 800, JPEG at
// 0.45, blurred thumbnail, both files written, the stored file made and reported on the main
// queue) against the same decode, resize and encode written directly on libjpeg-turbo, measured
// in the same run; and a memory hit of the remote image cache against a bare hash-map look-up.
// Prints each figure beside its reference; exits non-zero when a budget does not hold.

#include "files/QVFileManager.h"
#include "files/images/ImagesManager.h"
#include "persistence/values/UploadInfo.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/LocalPhotoLibrary.h"
#include "platform/ui/controllers/ImagePickerController.h"

#include "bench/BenchPhoto.h"
#include "bench/BenchReport.h"
#include "bench/BenchStore.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <jpeglib.h>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using platform::ui::Image;

constexpr double kPrepareBudgetMs = 250.0;
constexpr double kPrepareRatioBudget = 1.5;
constexpr double kMemoryHitBudgetUs = 2.0;

// Processor time of the whole process per preparation: the work runs on the file store's
// worker and the main queue, so one thread's time would not show it.
double gPrepareCpuSeconds = 0;
long gPrepareCount = 0;

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The camera-sized picture as JPEG at quality 0.9.
const std::vector<std::uint8_t>& photoJpeg() {
    static const std::vector<std::uint8_t> bytes =
        platform::media::ImageCodec::encode(orvanta::bench::cameraPhoto(), platform::media::ImageFormat::jpeg, 0.9).data;
    return bytes;
}

void BM_PreparePhoto(benchmark::State& state) {
    auto library = std::make_shared<platform::media::LocalPhotoLibrary>();
    platform::media::PhotoLibrary::setShared(library);
    auto& loop = platform::dispatch::RunLoop::main();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string reference = library->addImageData(photoJpeg(), "IMG_0001.JPG");
        state.ResumeTiming();
        const double cpuBefore = processCpuSeconds();
        bool done = false;
        std::optional<platform::foundation::Error> failed;
        orvanta::QVFileManager::instance().prepareFile(
            orvanta::UploadInfo({{platform::ui::ImagePickerInfoKey::referenceURL, reference}}, "bench-brand"),
            [&](const auto&) { done = true; },
            [&](const platform::foundation::Error& error) {
                failed = error;
                done = true;
            });
        loop.runUntil([&] { return done; }, 60.0);
        if (failed || !done) {
            state.SkipWithError(failed ? failed->stringValue("Message").value_or("failed").c_str() : "preparation timed out");
            break;
        }
        gPrepareCpuSeconds += processCpuSeconds() - cpuBefore;
        ++gPrepareCount;
        state.PauseTiming();
        library->removeAllImageData();
        state.ResumeTiming();
    }
}

// The same steps straight on libjpeg-turbo: decode to RGBA, average 5 x 5 blocks into 800 x 600,
// encode at quality 45.
void BM_DirectDecodeResizeEncode(benchmark::State& state) {
    const auto& bytes = photoJpeg();
    for (auto _ : state) {
        jpeg_decompress_struct in{};
        jpeg_error_mgr inErrors{};
        in.err = jpeg_std_error(&inErrors);
        jpeg_create_decompress(&in);
        jpeg_mem_src(&in, bytes.data(), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&in, TRUE);
        in.out_color_space = JCS_EXT_RGBA;
        jpeg_start_decompress(&in);
        const int width = static_cast<int>(in.output_width);
        const int height = static_cast<int>(in.output_height);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
        while (in.output_scanline < in.output_height) {
            JSAMPROW row = pixels.data() + static_cast<std::size_t>(in.output_scanline) * width * 4;
            jpeg_read_scanlines(&in, &row, 1);
        }
        jpeg_finish_decompress(&in);
        jpeg_destroy_decompress(&in);

        const int tw = 800;
        const int th = 600;
        const int block = width / tw;
        std::vector<std::uint8_t> small(static_cast<std::size_t>(tw) * th * 3);
        std::vector<std::uint32_t> sums(static_cast<std::size_t>(tw) * 3);
        for (int y = 0; y < th; ++y) {
            std::fill(sums.begin(), sums.end(), 0u);
            for (int sy = y * block; sy < (y + 1) * block; ++sy) {
                const std::uint8_t* p = pixels.data() + static_cast<std::size_t>(sy) * width * 4;
                for (int x = 0; x < tw; ++x) {
                    for (int k = 0; k < block; ++k, p += 4) {
                        sums[x * 3] += p[0];
                        sums[x * 3 + 1] += p[1];
                        sums[x * 3 + 2] += p[2];
                    }
                }
            }
            const std::uint32_t count = static_cast<std::uint32_t>(block * block);
            for (int i = 0; i < tw * 3; ++i) small[static_cast<std::size_t>(y) * tw * 3 + i] = sums[i] / count;
        }

        jpeg_compress_struct out{};
        jpeg_error_mgr outErrors{};
        out.err = jpeg_std_error(&outErrors);
        jpeg_create_compress(&out);
        unsigned char* encoded = nullptr;
        unsigned long encodedSize = 0;
        jpeg_mem_dest(&out, &encoded, &encodedSize);
        out.image_width = tw;
        out.image_height = th;
        out.input_components = 3;
        out.in_color_space = JCS_RGB;
        jpeg_set_defaults(&out);
        jpeg_set_quality(&out, 45, TRUE);
        jpeg_start_compress(&out, TRUE);
        while (out.next_scanline < out.image_height) {
            JSAMPROW row = small.data() + static_cast<std::size_t>(out.next_scanline) * tw * 3;
            jpeg_write_scanlines(&out, &row, 1);
        }
        jpeg_finish_compress(&out);
        jpeg_destroy_compress(&out);
        benchmark::DoNotOptimize(encodedSize);
        std::free(encoded);
    }
}

const std::string kAvatarURL = "https://images.example.com/avatars/agent-42.png";

void BM_ImageCacheMemoryHit(benchmark::State& state) {
    auto& cache = orvanta::ImagesManager::instance();
    for (auto _ : state) {
        bool hit = false;
        cache.loadImageFromURL(kAvatarURL, false, [&hit](const Image&, bool) { hit = true; }, nullptr);
        benchmark::DoNotOptimize(hit);
    }
}

void BM_UnorderedMapLookup(benchmark::State& state) {
    std::unordered_map<std::string, Image> images{{kAvatarURL, Image::fromPixels(1, 1, {1, 2, 3, 4})}};
    const std::optional<std::string> key = kAvatarURL;
    for (auto _ : state) {
        auto it = images.find(*key);
        Image found = it->second;
        benchmark::DoNotOptimize(found);
    }
}

BENCHMARK(BM_PreparePhoto)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_DirectDecodeResizeEncode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ImageCacheMemoryHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnorderedMapLookup)->Unit(benchmark::kMicrosecond);

// Puts the avatar into the cache's memory level the way a run does: from a file left on disk.
bool warmAvatar() {
    const auto path = orvanta::ImagesManager::getImageDiskPath(kAvatarURL);
    std::filesystem::create_directories(path.parent_path());
    const auto png = platform::media::ImageCodec::encode(Image::fromPixels(2, 2, std::vector<std::uint8_t>(16, 200)),
                                                         platform::media::ImageFormat::png);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    std::fwrite(png.data.data(), 1, png.data.size(), file);
    std::fclose(file);
    bool hit = false;
    orvanta::ImagesManager::instance().loadImageFromURL(kAvatarURL, false, [&](const Image&, bool) { hit = true; },
                                                        nullptr);
    return hit;
}

}  // namespace

int main(int argc, char** argv) {
    orvanta::bench::BenchStore store("files");
    photoJpeg();  // made once, outside the timings

    if (!warmAvatar()) {
        std::fprintf(stderr, "The avatar could not be cached\n");
        return 1;
    }
    const auto report = orvanta::bench::runBenchmarks(argc, argv);
    orvanta::bench::Goals goals(report);
    std::printf("\n");
    // The budget and the ratio are judged on processor time: on a busy machine the wall clock
    // also counts the time other processes held the cores.
    const double oursCpu =
        gPrepareCount > 0 ? gPrepareCpuSeconds * 1000.0 / static_cast<double>(gPrepareCount) : -1.0;
    const double directCpu = report.cpuTime("BM_DirectDecodeResizeEncode");
    const std::string wall = orvanta::bench::format("wall: ours %.2f ms, reference %.2f ms",
                                                    report.realTime("BM_PreparePhoto"),
                                                    report.realTime("BM_DirectDecodeResizeEncode"));
    goals.atMost("12 MP photo preparation, CPU", oursCpu, kPrepareBudgetMs, "ms", wall);
    goals.ratioAtMost("12 MP photo preparation, CPU", oursCpu, "direct libjpeg-turbo decode/resize/encode",
                      directCpu, "ms", kPrepareRatioBudget);
    goals.atMost("image cache memory hit", report.realTime("BM_ImageCacheMemoryHit"), kMemoryHitBudgetUs, "us",
                 orvanta::bench::format("reference unordered_map look-up %.3f us",
                                        report.realTime("BM_UnorderedMapLookup")));
    return goals.exitCode();
}
