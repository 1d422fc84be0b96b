/*
 * Asks the map service for a picture of a region and, when wanted, draws a pin on it before
 * passing it to the completion. The pin step paints the map onto a white canvas, places the pin
 * from the snapshot's own coordinate mapping and flattens the result. A failure reaches the caller
 * as an empty image.
 */
#include "content/views/StructuredContentMapPicture.h"

#include "foundation/logging/LogsManager.h"
#include "platform/maps/MapSnapshotter.h"
#include "platform/maps/PinAnnotationView.h"
#include "platform/media/ImageProcessing.h"
#include "platform/ui/Screen.h"

#include <cmath>

namespace orvanta {

using platform::media::ImageProcessing;
using platform::ui::Image;

namespace {

// Rounds to the nearest pixel, halves away from zero: 10.5 points at scale 3 is 31.5 and becomes
// 32.
int pixels(double points, double scale) { return static_cast<int>(std::lround(points * scale)); }

}  // namespace

void StructuredContentMapPicture::snapshot(double longitude, double latitude, std::optional<platform::ui::Size> imageSize,
                                           double longitudeSpanDelta, double latitudeSpanDelta,
                                           bool drawCenterPinAnnotation, Completion completion) {
    platform::maps::MapSnapshotOptions options;
    // The region takes latitude first, the reverse of this method's parameter order; the span
    // below does the same.
    options.region.center = {latitude, longitude};
    options.region.span = {latitudeSpanDelta, longitudeSpanDelta};
    options.scale = platform::ui::Screen::main().scale();
    // A missing size, or one with a side that is not positive, leaves the default size of the
    // options.
    if (imageSize && imageSize->width > 0 && imageSize->height > 0) options.size = *imageSize;
    options.showsBuildings = true;
    options.showsPointsOfInterest = true;
    platform::maps::MapSnapshotter(options).start(
        [drawCenterPinAnnotation, completion = std::move(completion)](std::optional<platform::maps::MapSnapshot> snapshot,
                                                                      std::optional<platform::foundation::Error> error) {
            if (error || !snapshot) {
                QVLOG_INFO("error in creating map snapshot with error: " +
                           (error ? error->localizedDescription() : std::string()));
                completion(std::nullopt);
                return;
            }
            if (!drawCenterPinAnnotation) {
                completion(snapshot->image());
                return;
            }
            completion(withCenterPin(*snapshot, snapshot->options().scale));
        });
}

Image StructuredContentMapPicture::withCenterPin(const platform::maps::MapSnapshot& snapshot, double scale) {
    const auto size = snapshot.options().size;
    Image canvas = Image::filled(size, platform::ui::Color::white(), scale);
    Image map = snapshot.image();
    // Without map pixels the pin is drawn on the plain white canvas.
    if (map.hasPixels()) {
        const int width = pixels(map.size().width, scale);
        const int height = pixels(map.size().height, scale);
        // Resized only when the pixel counts differ from the point size times the scale, so that
        // the map and the pin share one pixel grid.
        if (map.pixelWidth() != width || map.pixelHeight() != height) map = ImageProcessing::resize(map, width, height);
        canvas = ImageProcessing::drawnOver(canvas, map, 0, 0);
    }
    const auto pinView = platform::maps::PinAnnotationView::make();
    auto point = snapshot.pointForCoordinate(snapshot.options().region.center);
    // Moves from the pin's centre to its top left corner, then applies the view's offset. With x
    // 100, width 30 and offset 8, the pin starts at 100 - 15 + 8 = 93.
    point.x -= pinView->frame().size.width / 2;
    point.y -= pinView->frame().size.height / 2;
    point.x += pinView->centerOffset().x;
    point.y += pinView->centerOffset().y;
    canvas = ImageProcessing::drawnOver(canvas, platform::maps::PinAnnotationView::pinImage(scale), pixels(point.x, scale),
                                        pixels(point.y, scale));
    return ImageProcessing::flattened(canvas, platform::ui::Color::white());
}

}  // namespace orvanta
