/*
 * Resizes, crops, blurs, recolours, composites and reorients 8-bit RGBA images with straight
 * alpha. An operation fills a new buffer and wraps it through withPixels, which carries the
 * source's scale over, so the input stays unchanged. Resizing builds Taps for each axis, then
 * resample filters and storeRow converts back to bytes; blurring goes through toFloat,
 * gaussianKernel and fromFloat. These two routes premultiply colour by different factors, so their
 * helpers cannot be mixed. No state is shared between calls.
 */
#include "platform/media/ImageProcessing.h"

#include "platform/media/ImageLimits.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::media {

namespace {

using ui::Color;
using ui::Image;
using ui::Size;

using Pixels = std::vector<std::uint8_t>;

// Widened before multiplying, so the product is not computed in int. It also serves as a row
// offset: byteCount(width, y) is where row y starts, which drawnOver uses.
std::size_t byteCount(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

// A target no decoded image could have: refused rather than allocated.
bool beyondLimits(int width, int height) {
    // These are the default limits, whatever limits an image was decoded with. Callers rule out
    // zero and negative sizes first; a negative one would turn into a huge unsigned value and be
    // refused as well.
    return !ImageLimits{}.allowsDimensions(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
}

std::uint8_t toByte(float v) {
    // Written as a negated test so that NaN also ends up as 0; converting NaN to an integer would
    // be undefined.
    if (!(v > 0.0f)) return 0;
    // From 254.5 on, rounding would reach 255 or more, and a value past 255 does not fit the byte.
    // Below that, adding 0.5 and truncating rounds to nearest: 127.5 gives 128, 127.4 gives 127.
    if (v >= 254.5f) return 255;
    return static_cast<std::uint8_t>(v + 0.5f);
}

std::uint8_t toByte(double unit) { return toByte(static_cast<float>(unit * 255.0)); }

// An image of the given pixel size without pixels, for sources that have none.
Image placeholder(const Image& source, int pixelWidth, int pixelHeight) {
    if (pixelWidth <= 0 || pixelHeight <= 0) return {};
    // The image's size is in points, so pixels are divided by the scale: 200 pixels at scale 2 are
    // 100 points.
    const double scale = source.scale();
    return Image(Size{pixelWidth / scale, pixelHeight / scale}, scale);
}

// Of the source only the scale is carried over, so a caller that wants to keep more, such as the
// name, adds it afterwards.
Image withPixels(const Image& source, int width, int height, Pixels pixels, bool hasAlpha) {
    return Image::fromPixels(width, height, std::move(pixels), source.scale(), hasAlpha);
}

// The source pixels that make one target pixel along an axis, with their weights.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::size_t> offset;
    std::vector<float> weights;
};

// Works out one axis, and both sizes must be above zero. Shrinking 5 to 2 has a factor of 2.5:
// target 0 takes pixels 0, 1 and 2 with weights 0.4, 0.4 and 0.2, and target 1 takes 2, 3 and 4
// with 0.2, 0.4 and 0.4. An unchanged axis has factor 1 and gets one tap of weight 1 per pixel.
Taps makeTaps(int source, int target) {
    Taps taps;
    taps.first.resize(static_cast<std::size_t>(target));
    taps.count.resize(static_cast<std::size_t>(target));
    taps.offset.resize(static_cast<std::size_t>(target));
    const double factor = static_cast<double>(source) / target;
    for (int i = 0; i < target; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // Noted before this pixel's weights are appended, so it is the index of the first of them.
        taps.offset[at] = taps.weights.size();
        if (factor >= 1.0) {
            // Area averaging: each source pixel counts by how much of it the target pixel covers.
            const double lo = i * factor;
            // Rounding can push the last product slightly past the source, hence the cap. The min
            // and max on j0 and j1 likewise keep the indices inside the source and leave at least
            // one tap.
            const double hi = std::min((i + 1) * factor, static_cast<double>(source));
            const int j0 = std::min(source - 1, static_cast<int>(std::floor(lo)));
            const int j1 = std::max(j0, std::min(source - 1, static_cast<int>(std::ceil(hi)) - 1));
            const double span = hi - lo;
            taps.first[at] = j0;
            taps.count[at] = j1 - j0 + 1;
            for (int j = j0; j <= j1; ++j) {
                const double covered = std::min(hi, j + 1.0) - std::max(lo, static_cast<double>(j));
                taps.weights.push_back(static_cast<float>(std::max(0.0, covered) / span));
            }
        } else {
            // Bilinear between the two nearest source pixels.
            const double centre = std::clamp((i + 0.5) * factor - 0.5, 0.0, static_cast<double>(source - 1));
            const int j0 = static_cast<int>(std::floor(centre));
            const int j1 = std::min(j0 + 1, source - 1);
            const double t = centre - j0;
            taps.first[at] = j0;
            // On the last source pixel, or exactly on a pixel, there is nothing to mix in, and a
            // single tap avoids a useless read.
            if (j1 == j0 || t <= 0.0) {
                taps.count[at] = 1;
                taps.weights.push_back(1.0f);
            } else {
                taps.count[at] = 2;
                taps.weights.push_back(static_cast<float>(1.0 - t));
                taps.weights.push_back(static_cast<float>(t));
            }
        }
    }
    return taps;
}

// Rows of float RGBA. With alpha, colour is kept premultiplied (by alpha in 0..255), so that
// linear filters weigh colour by coverage.
template <bool Alpha>
void horizontalResample(const std::uint8_t* source, int sourceWidth, int rows, const Taps& taps, int targetWidth,
                        float* out) {
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* row = source + static_cast<std::size_t>(y) * sourceWidth * 4;
        float* o = out + static_cast<std::size_t>(y) * targetWidth * 4;
        for (int x = 0; x < targetWidth; ++x) {
            const auto at = static_cast<std::size_t>(x);
            const std::uint8_t* p = row + static_cast<std::size_t>(taps.first[at]) * 4;
            const float* w = taps.weights.data() + taps.offset[at];
            const int n = taps.count[at];
            float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
            for (int k = 0; k < n; ++k, p += 4) {
                if constexpr (Alpha) {
                    // Half an opaque red pixel and half a clear black one give r = 0.5 * 255 * 255
                    // = 32512.5 and a = 127.5; dividing later gives red 255 at alpha 128.
                    // Averaging the plain colours would darken the edge to 128.
                    const float wa = w[k] * p[3];
                    r += wa * p[0];
                    g += wa * p[1];
                    b += wa * p[2];
                    a += wa;
                } else {
                    r += w[k] * p[0];
                    g += w[k] * p[1];
                    b += w[k] * p[2];
                }
            }
            o[0] = r;
            o[1] = g;
            o[2] = b;
            o[3] = Alpha ? a : 255.0f;
            o += 4;
        }
    }
}

// Back to straight 8-bit RGBA.
void storeRow(const float* row, std::size_t pixels, bool alpha, std::uint8_t* out) {
    for (std::size_t i = 0; i < pixels; ++i, row += 4, out += 4) {
        if (alpha) {
            const float a = row[3];
            // Such an alpha would round to 0 anyway. Leaving here also avoids dividing by zero and
            // gives clear pixels one uniform value.
            if (a < 0.5f) {
                out[0] = out[1] = out[2] = out[3] = 0;
                continue;
            }
            // Row colours are sums of weight * alpha * colour, so dividing by the summed alpha
            // brings them back to 0 to 255.
            const float inverse = 1.0f / a;
            out[0] = toByte(row[0] * inverse);
            out[1] = toByte(row[1] * inverse);
            out[2] = toByte(row[2] * inverse);
            out[3] = toByte(a);
        } else {
            out[0] = toByte(row[0]);
            out[1] = toByte(row[1]);
            out[2] = toByte(row[2]);
            out[3] = 255;
        }
    }
}

// Both passes row by row: each target row sums the horizontally resampled source rows under it,
// so no resampled copy of the whole image is kept. The last two source rows resampled are kept,
// as neighbouring target rows share them.
template <bool Alpha>
void resample(const std::uint8_t* source, int sourceWidth, const Taps& across, int targetWidth, const Taps& down,
              int targetHeight, std::uint8_t* out) {
    // Strides count four channels per pixel: floats in the work rows, bytes in the source and
    // output.
    const std::size_t stride = static_cast<std::size_t>(targetWidth) * 4;
    const std::size_t sourceStride = static_cast<std::size_t>(sourceWidth) * 4;
    std::vector<float> acc(stride);
    std::vector<float> kept[2] = {std::vector<float>(stride), std::vector<float>(stride)};
    // -1 matches no source row, so both slots start out empty.
    int keptRow[2] = {-1, -1};
    // The pointer returned is good until its slot is reused. The loop below adds a row up before
    // asking for the next, so it never holds a stale one.
    auto resampledRow = [&](int sourceRow) -> const float* {
        for (int slot = 0; slot < 2; ++slot) {
            if (keptRow[slot] == sourceRow) return kept[slot].data();
        }
        // Shrinking 5 rows to 2 reads rows 0, 1, 2 and then 2, 3, 4: row 2 is still in its slot
        // when the second target row starts, so it is resampled once. When enlarging, the two rows
        // being mixed both stay held. Reading rows out of order would stay correct but lose this
        // saving.
        const int slot = keptRow[0] < keptRow[1] ? 0 : 1;  // rows come in order: replace the older one
        horizontalResample<Alpha>(source + static_cast<std::size_t>(sourceRow) * sourceStride, sourceWidth, 1, across,
                                  targetWidth, kept[slot].data());
        keptRow[slot] = sourceRow;
        return kept[slot].data();
    };
    for (int y = 0; y < targetHeight; ++y) {
        const auto at = static_cast<std::size_t>(y);
        std::fill(acc.begin(), acc.end(), 0.0f);
        const float* w = down.weights.data() + down.offset[at];
        for (int k = 0; k < down.count[at]; ++k) {
            const float* row = resampledRow(down.first[at] + k);
            const float wk = w[k];
            float* a = acc.data();
            // The four channels are weighted alike, which is right because the colours are already
            // premultiplied.
            for (std::size_t i = 0; i < stride; ++i) a[i] += wk * row[i];
        }
        storeRow(acc.data(), static_cast<std::size_t>(targetWidth), Alpha, out + at * stride);
    }
}

// Premultiplied float copy of an 8-bit image.
std::vector<float> toFloat(const Pixels& pixels, bool alpha) {
    std::vector<float> out(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        const float a = alpha ? pixels[i + 3] : 255.0f;
        // Here colour is scaled by alpha / 255 and stays within 0 to 255, unlike in
        // horizontalResample. Colour 200 at alpha 51 becomes 40, and fromFloat multiplies by 255 /
        // 51 = 5 to get 200 back.
        const float m = alpha ? a / 255.0f : 1.0f;
        out[i] = pixels[i] * m;
        out[i + 1] = pixels[i + 1] * m;
        out[i + 2] = pixels[i + 2] * m;
        out[i + 3] = a;
    }
    return out;
}

// Undoes toFloat's premultiplication (colour carried alpha/255, not alpha).
void fromFloat(const std::vector<float>& in, bool alpha, Pixels& out) {
    for (std::size_t i = 0; i < in.size(); i += 4) {
        if (alpha) {
            const float a = in[i + 3];
            // Same cut-off as in storeRow: an alpha that rounds to 0 becomes clear black and is
            // not divided by.
            if (a < 0.5f) {
                out[i] = out[i + 1] = out[i + 2] = out[i + 3] = 0;
                continue;
            }
            const float inverse = 255.0f / a;
            out[i] = toByte(in[i] * inverse);
            out[i + 1] = toByte(in[i + 1] * inverse);
            out[i + 2] = toByte(in[i + 2] * inverse);
            out[i + 3] = toByte(a);
        } else {
            out[i] = toByte(in[i]);
            out[i + 1] = toByte(in[i + 1]);
            out[i + 2] = toByte(in[i + 2]);
            out[i + 3] = 255;
        }
    }
}

// Makes 2 * half + 1 weights with the peak at index half; sigma must be above zero. For sigma 1
// and half 3 the seven raw values add up to about 2.506, so the middle weight becomes about 0.399.
std::vector<float> gaussianKernel(double sigma, int half) {
    std::vector<float> kernel(static_cast<std::size_t>(2 * half + 1));
    double sum = 0.0;
    for (int i = -half; i <= half; ++i) {
        const double v = std::exp(-(i * i) / (2.0 * sigma * sigma));
        kernel[static_cast<std::size_t>(i + half)] = static_cast<float>(v);
        sum += v;
    }
    // Dividing by the sum makes up for the tails cut off at half; without it a blurred image would
    // come out darker.
    for (float& v : kernel) v = static_cast<float>(v / sum);
    return kernel;
}

}  // namespace

// Gives an empty image for a target that is not positive or is beyond the limits, and a
// placeholder of the right size for a source without pixels. The scale stays the same, so the size
// in points follows the new pixel count.
ui::Image ImageProcessing::resize(const Image& image, int pixelWidth, int pixelHeight) {
    if (pixelWidth <= 0 || pixelHeight <= 0 || beyondLimits(pixelWidth, pixelHeight)) return {};
    if (!image.hasPixels() || image.pixelWidth() <= 0 || image.pixelHeight() <= 0) {
        return placeholder(image, pixelWidth, pixelHeight);
    }
    const int sw = image.pixelWidth();
    const int sh = image.pixelHeight();
    // Equal sizes need no filtering, so the bytes are copied as they are.
    if (sw == pixelWidth && sh == pixelHeight) return withPixels(image, sw, sh, *image.pixelData(), image.hasAlpha());

    const bool alpha = image.hasAlpha();
    const Taps across = makeTaps(sw, pixelWidth);
    const Taps down = makeTaps(sh, pixelHeight);
    const std::uint8_t* source = image.pixelData()->data();
    Pixels out(byteCount(pixelWidth, pixelHeight));
    // Alpha is a template argument, chosen once here, so the inner loops do not test it per pixel.
    if (alpha) {
        resample<true>(source, sw, across, pixelWidth, down, pixelHeight, out.data());
    } else {
        resample<false>(source, sw, across, pixelWidth, down, pixelHeight, out.data());
    }
    return withPixels(image, pixelWidth, pixelHeight, std::move(out), alpha);
}

ui::Size ImageProcessing::fitPixelSize(Size imagePixels, Size bounds, bool allowUpscale) {
    // With nothing to fit there is no ratio to keep; 1 x 1 keeps the promise of sides of at least
    // one pixel.
    if (imagePixels.isEmpty() || bounds.isEmpty()) return {1, 1};
    Size fit = imagePixels.aspectFit(bounds);
    if (!allowUpscale && (fit.width > imagePixels.width || fit.height > imagePixels.height)) fit = imagePixels;
    // The lower bound saves very thin pictures: a fit of 100 x 0.05 would round to a height of 0,
    // and resize would then return an empty image.
    return {std::max(1.0, std::round(fit.width)), std::max(1.0, std::round(fit.height))};
}

ui::Image ImageProcessing::resizeToFit(const Image& image, Size bounds, bool allowUpscale) {
    const Size pixels{static_cast<double>(image.pixelWidth()), static_cast<double>(image.pixelHeight())};
    // Checked here because fitPixelSize would answer 1 x 1, and an empty request should not yield
    // a one-pixel image.
    if (pixels.isEmpty() || bounds.isEmpty()) return {};
    const Size fit = fitPixelSize(pixels, bounds, allowUpscale);
    return resize(image, static_cast<int>(fit.width), static_cast<int>(fit.height));
}

// Fills the target completely and cuts off what does not match its shape. For 400 x 300 into 100 x
// 100, the source is wider than the target's aspect of 1, so cw becomes 300; the middle 300 x 300,
// starting at x = 50, is then resized.
ui::Image ImageProcessing::resizeToFill(const Image& image, int pixelWidth, int pixelHeight) {
    if (pixelWidth <= 0 || pixelHeight <= 0 || beyondLimits(pixelWidth, pixelHeight)) return {};
    const int sw = image.pixelWidth();
    const int sh = image.pixelHeight();
    if (!image.hasPixels() || sw <= 0 || sh <= 0) return placeholder(image, pixelWidth, pixelHeight);
    // Crop the source to the target's aspect ratio first, centred, then resize: cheaper than
    // resizing the overflow only to throw it away.
    const double targetAspect = static_cast<double>(pixelWidth) / pixelHeight;
    int cw = sw;
    int ch = sh;
    if (static_cast<double>(sw) / sh > targetAspect) {
        // The clamp keeps at least one column when the target is extremely narrow, and stops
        // rounding from exceeding the source. The other branch does the same for rows.
        cw = std::clamp(static_cast<int>(std::lround(sh * targetAspect)), 1, sw);
    } else {
        ch = std::clamp(static_cast<int>(std::lround(sw / targetAspect)), 1, sh);
    }
    const Image cropped = (cw == sw && ch == sh) ? image : crop(image, (sw - cw) / 2, (sh - ch) / 2, cw, ch);
    return resize(cropped, pixelWidth, pixelHeight);
}

// The rectangle may reach past the source or miss it entirely. The result still has the full
// requested size, and what lies outside stays clear because the buffer starts as zeros.
ui::Image ImageProcessing::crop(const Image& image, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0 || beyondLimits(width, height)) return {};
    if (!image.hasPixels()) return placeholder(image, width, height);
    const int sw = image.pixelWidth();
    const int sh = image.pixelHeight();
    const Pixels& source = *image.pixelData();
    Pixels out(byteCount(width, height), 0);
    // The columns of the source that fall inside the rectangle.
    const long long x0 = std::clamp<long long>(x, 0, sw);
    // Using x0 as the lower bound keeps x1 - x0 from going negative; a rectangle wholly to one
    // side gives an empty range, which the loop skips.
    const long long x1 = std::clamp<long long>(static_cast<long long>(x) + width, x0, sw);
    const bool outside =
        x < 0 || y < 0 || static_cast<long long>(x) + width > sw || static_cast<long long>(y) + height > sh;
    for (int row = 0; row < height; ++row) {
        const long long sy = static_cast<long long>(y) + row;
        if (sy < 0 || sy >= sh || x1 <= x0) continue;
        const auto from = (static_cast<std::size_t>(sy) * sw + static_cast<std::size_t>(x0)) * 4;
        const auto to = (static_cast<std::size_t>(row) * width + static_cast<std::size_t>(x0 - x)) * 4;
        std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(from), static_cast<std::size_t>(x1 - x0) * 4,
                    out.begin() + static_cast<std::ptrdiff_t>(to));
    }
    // An opaque source gains the alpha flag when the rectangle leaves it, or the clear border
    // would count as opaque black.
    return withPixels(image, width, height, std::move(out), image.hasAlpha() || outside);
}

// Blurs in two passes, across from a to b and then down from b back to a. This gives the
// two-dimensional Gaussian for 2 * (2 * half + 1) products per channel, not the square of the
// kernel length. A sigma that is zero, negative, NaN or infinite returns the image as it is.
ui::Image ImageProcessing::gaussianBlur(const Image& image, double sigma) {
    if (!image.hasPixels() || !(sigma > 0.0) || !std::isfinite(sigma)) return image;
    const int w = image.pixelWidth();
    const int h = image.pixelHeight();
    // Three standard deviations hold all but 0.3% of the weight; a bound keeps a silly radius cheap.
    const int half = static_cast<int>(std::min(std::ceil(3.0 * sigma), 1024.0));
    if (half < 1) return image;
    const std::vector<float> kernel = gaussianKernel(sigma, half);
    const bool alpha = image.hasAlpha();
    std::vector<float> a = toFloat(*image.pixelData(), alpha);
    std::vector<float> b(a.size());

    // Across: each row padded with copies of its edge pixels.
    std::vector<float> padded(static_cast<std::size_t>(w + 2 * half) * 4);
    for (int y = 0; y < h; ++y) {
        const float* row = a.data() + static_cast<std::size_t>(y) * w * 4;
        for (int i = 0; i < w + 2 * half; ++i) {
            // Repeating the edge pixels keeps borders from fading; zeros there would pull them
            // towards clear black.
            const int sx = std::clamp(i - half, 0, w - 1);
            std::copy_n(row + static_cast<std::size_t>(sx) * 4, 4, padded.data() + static_cast<std::size_t>(i) * 4);
        }
        float* out = b.data() + static_cast<std::size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x) {
            float r = 0.0f, g = 0.0f, bl = 0.0f, al = 0.0f;
            const float* p = padded.data() + static_cast<std::size_t>(x) * 4;
            for (std::size_t k = 0; k < kernel.size(); ++k, p += 4) {
                r += kernel[k] * p[0];
                g += kernel[k] * p[1];
                bl += kernel[k] * p[2];
                al += kernel[k] * p[3];
            }
            out[0] = r;
            out[1] = g;
            out[2] = bl;
            out[3] = al;
            out += 4;
        }
    }
    // Down: whole rows at a time, edge rows repeated.
    const std::size_t stride = static_cast<std::size_t>(w) * 4;
    for (int y = 0; y < h; ++y) {
        float* out = a.data() + static_cast<std::size_t>(y) * stride;
        // Row y of a can be cleared now because this pass reads only from b.
        std::fill(out, out + stride, 0.0f);
        for (int k = -half; k <= half; ++k) {
            const int sy = std::clamp(y + k, 0, h - 1);
            const float wk = kernel[static_cast<std::size_t>(k + half)];
            const float* row = b.data() + static_cast<std::size_t>(sy) * stride;
            for (std::size_t i = 0; i < stride; ++i) out[i] += wk * row[i];
        }
    }
    Pixels out(image.pixelData()->size());
    fromFloat(a, alpha, out);
    return withPixels(image, w, h, std::move(out), alpha);
}

// Keeps the picture's shape, taken from its alpha, and replaces its colours. An image without
// alpha therefore becomes a plain rectangle of the colour.
ui::Image ImageProcessing::tinted(const Image& image, const Color& color) {
    if (!image.hasPixels()) return image;
    const Pixels& source = *image.pixelData();
    Pixels out(source.size());
    const std::uint8_t r = toByte(color.red);
    const std::uint8_t g = toByte(color.green);
    const std::uint8_t b = toByte(color.blue);
    const float a = static_cast<float>(color.alpha);
    const bool alpha = image.hasAlpha();
    for (std::size_t i = 0; i < source.size(); i += 4) {
        out[i] = r;
        out[i + 1] = g;
        out[i + 2] = b;
        // The two alphas multiply: 128 with a colour alpha of 0.5 gives 64.
        out[i + 3] = toByte((alpha ? source[i + 3] : 255.0f) * a);
    }
    // The same picture in another colour keeps its name.
    return withPixels(image, image.pixelWidth(), image.pixelHeight(), std::move(out), alpha || color.alpha < 1.0)
        .withName(image.name());
}

// Blends onto a solid colour and drops transparency; the background's own alpha is not used.
ui::Image ImageProcessing::flattened(const Image& image, const Color& background) {
    if (!image.hasPixels()) return image;
    const Pixels& source = *image.pixelData();
    Pixels out(source.size());
    const float br = static_cast<float>(background.red * 255.0);
    const float bg = static_cast<float>(background.green * 255.0);
    const float bb = static_cast<float>(background.blue * 255.0);
    const bool alpha = image.hasAlpha();
    for (std::size_t i = 0; i < source.size(); i += 4) {
        const float a = alpha ? source[i + 3] / 255.0f : 1.0f;
        // Colour 200 at alpha 51 (0.2) over white gives 200 * 0.2 + 255 * 0.8 = 244.
        out[i] = toByte(source[i] * a + br * (1.0f - a));
        out[i + 1] = toByte(source[i + 1] * a + bg * (1.0f - a));
        out[i + 2] = toByte(source[i + 2] * a + bb * (1.0f - a));
        out[i + 3] = 255;
    }
    return withPixels(image, image.pixelWidth(), image.pixelHeight(), std::move(out), false);
}

// Places the overlay's top left corner at (x, y) in base pixels, without resizing it; scales are
// not compared. The result has the base's size, and parts of the overlay beyond it are cut off. If
// either image has no pixels, the base comes back as it is.
ui::Image ImageProcessing::drawnOver(const Image& base, const Image& overlay, int x, int y) {
    if (!base.hasPixels() || !overlay.hasPixels()) return base;
    const int bw = base.pixelWidth();
    const int bh = base.pixelHeight();
    const int ow = overlay.pixelWidth();
    const int oh = overlay.pixelHeight();
    Pixels out(*base.pixelData());
    const Pixels& over = *overlay.pixelData();
    const bool overlayAlpha = overlay.hasAlpha();
    const bool baseAlpha = base.hasAlpha();
    // A negative offset skips the overlay's first rows or columns: y = -3 starts at overlay row 3,
    // which lands on base row 0.
    for (int row = std::max(0, -y); row < oh && y + row < bh; ++row) {
        for (int column = std::max(0, -x); column < ow && x + column < bw; ++column) {
            const std::uint8_t* s = &over[byteCount(ow, row) + static_cast<std::size_t>(column) * 4];
            std::uint8_t* d = &out[byteCount(bw, y + row) + static_cast<std::size_t>(x + column) * 4];
            const float sa = overlayAlpha ? s[3] / 255.0f : 1.0f;
            const float da = baseAlpha ? d[3] / 255.0f : 1.0f;
            // Source-over with straight alpha. Two half-transparent pixels give 0.5 + 0.5 * 0.5 =
            // 0.75, and the colour sum is divided by that so that it is stored unpremultiplied.
            const float outA = sa + da * (1.0f - sa);
            // Both pixels are fully clear here, and the division below would be by zero.
            if (outA <= 0.0f) {
                d[0] = d[1] = d[2] = d[3] = 0;
                continue;
            }
            for (int c = 0; c < 3; ++c)
                d[c] = toByte((s[c] * sa + d[c] * da * (1.0f - sa)) / outA);
            // Written after the colours. For an opaque base outA comes to 1, so 255 is stored
            // directly and rounding cannot disturb it.
            d[3] = baseAlpha ? toByte(outA * 255.0f) : 255;
        }
    }
    return withPixels(base, bw, bh, std::move(out), baseAlpha);
}

// Walks the upright result and looks up which stored pixel belongs at each place. Orientation 1
// and values outside 1 to 8 return the image unchanged.
ui::Image ImageProcessing::oriented(const Image& image, int exifOrientation) {
    if (!image.hasPixels() || exifOrientation < 2 || exifOrientation > 8) return image;
    const int w = image.pixelWidth();
    const int h = image.pixelHeight();
    // Values 5 to 8 exchange rows and columns, so a 4 x 3 picture comes out 3 x 4.
    const bool swaps = exifOrientation >= 5;
    const int ow = swaps ? h : w;
    const int oh = swaps ? w : h;
    const std::uint8_t* source = image.pixelData()->data();
    Pixels out(byteCount(ow, oh));
    for (int y = 0; y < oh; ++y) {
        for (int x = 0; x < ow; ++x) {
            int sx = x;
            int sy = y;
            // sx and sy are stored coordinates, x and y upright ones. For orientation 6 and a
            // stored 4 x 3 picture, upright (2, 0) reads stored (0, 0): the top left corner moves
            // to the top right.
            switch (exifOrientation) {
            case 2: sx = w - 1 - x; break;                      // mirrored
            case 3: sx = w - 1 - x; sy = h - 1 - y; break;      // upside down
            case 4: sy = h - 1 - y; break;                      // mirrored upside down
            case 5: sx = y; sy = x; break;                      // transposed
            case 6: sx = y; sy = h - 1 - x; break;              // turned a quarter clockwise to show
            case 7: sx = w - 1 - y; sy = h - 1 - x; break;      // transversed
            case 8: sx = w - 1 - y; sy = x; break;              // turned a quarter anticlockwise to show
            default: break;
            }
            // Whole pixels are moved, alpha included, so nothing is blended or rounded.
            std::memcpy(out.data() + (static_cast<std::size_t>(y) * ow + x) * 4,
                        source + (static_cast<std::size_t>(sy) * w + sx) * 4, 4);
        }
    }
    return withPixels(image, ow, oh, std::move(out), image.hasAlpha());
}

}  // namespace platform::media
