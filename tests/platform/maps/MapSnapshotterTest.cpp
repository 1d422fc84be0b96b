/*
 * Checks that a map snapshot request is answered later on the main queue, whether no service is
 * installed or the service answers from its own thread, and that the answer converts coordinates
 * using the requested region and size. The service is global, so the fixture clears it after each
 * test. A separate test draws a pin over a base picture and checks clipping and transparency pixel
 * by pixel.
 */
#include "platform/maps/MapSnapshotService.h"
#include "platform/maps/MapSnapshotter.h"
#include "platform/maps/PinAnnotationView.h"
#include "platform/media/ImageProcessing.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using platform::foundation::Error;
using platform::maps::MapSnapshot;
using platform::maps::MapSnapshotOptions;
using platform::maps::MapSnapshotter;
using platform::ui::Color;
using platform::ui::Image;

// Answers from a thread of its own, as a real map provider would.
struct ThreadedService : platform::maps::MapSnapshotService {
    // Supports one request per instance: assigning to a thread that is still joinable would end
    // the program.
    std::thread worker;
    ~ThreadedService() override {
        if (worker.joinable()) worker.join();
    }
    void snapshot(const MapSnapshotOptions& options, Answer answer) override {
        // Options and answer are captured by value because snapshot returns before the worker has
        // used them.
        worker = std::thread([options, answer] { answer(Image::filled(options.size, Color::white()), std::nullopt); });
    }
};

class MapSnapshotterTest : public orvanta::testing::ManualClockTest {
protected:
    void TearDown() override {
        // Clears the global service before the base class teardown, so the next test starts
        // without one.
        MapSnapshotter::setService(nullptr);
        ManualClockTest::TearDown();
    }
};

TEST_F(MapSnapshotterTest, WithoutAServiceTheErrorComesLaterOnTheMainQueue) {
    std::optional<Error> error;
    // The snapshotter is a temporary that dies at the end of this statement, so the answer must
    // arrive without the caller keeping it alive.
    MapSnapshotter(MapSnapshotOptions{}).start([&](std::optional<MapSnapshot> snapshot, std::optional<Error> failure) {
        EXPECT_FALSE(snapshot);
        error = failure;
    });
    EXPECT_FALSE(error) << "never inline";
    runUntilIdle();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), MapSnapshotter::errorDomain);
}

TEST_F(MapSnapshotterTest, AnswerFromAnotherThreadArrivesOnTheMainQueueWithItsRegion) {
    auto service = std::make_shared<ThreadedService>();
    MapSnapshotter::setService(service);
    MapSnapshotOptions options;
    options.region = {{10, 20}, {2, 4}};
    options.size = {100, 50};
    std::optional<MapSnapshot> got;
    std::thread::id where;
    MapSnapshotter(options).start([&](std::optional<MapSnapshot> snapshot, std::optional<Error>) {
        got = std::move(snapshot);
        where = std::this_thread::get_id();
    });
    // The worker's timing is unknown, so the queue is run until the answer is there.
    ASSERT_TRUE(runUntil([&] { return got.has_value(); }));
    EXPECT_EQ(where, std::this_thread::get_id());
    // The region is centred on (10, 20) and spans 2 by 4, so its centre maps to the middle of the
    // 100 by 50 picture. (11, 18) lies half a span away in both directions, which is the top left
    // corner.
    EXPECT_EQ(got->pointForCoordinate({10, 20}), (platform::ui::Point{50, 25}));
    EXPECT_EQ(got->pointForCoordinate({11, 18}), (platform::ui::Point{0, 0}));
}

TEST(MapPictureTest, PinIsDrawnOverTheBaseWithItsTransparencyKept) {
    const Image base = Image::filled({40, 40}, Color::fromRgb255(0, 0, 255), 1.0);
    const Image pin = platform::maps::PinAnnotationView::pinImage(1.0);
    const Image out = platform::media::ImageProcessing::drawnOver(base, pin, 30, 10);
    EXPECT_EQ(out.pixelWidth(), 40);
    // With the pin placed at (30, 10), this is the pin's own pixel (8, 8); the base ends at column
    // 39 and cuts off the rest.
    EXPECT_EQ(out.pixelAt(38, 18), Color::fromRgb255(0xE5, 0x24, 0x2D)) << "head, clipped at the right edge";
    EXPECT_EQ(out.pixelAt(31, 38), Color::fromRgb255(0, 0, 255)) << "transparent beside the stem";
    EXPECT_EQ(out.pixelAt(5, 5), Color::fromRgb255(0, 0, 255));
    // Placed wholly outside, the pin changes nothing.
    EXPECT_EQ(platform::media::ImageProcessing::drawnOver(base, pin, -100, -100), base);
}

}  // namespace
