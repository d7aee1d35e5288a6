// Draws the program's 512 x 512 icon: three overlapping picture cards pinned to a dark
// board, the way references gather on a Plume Deck board. Writes a straight-alpha
// RGBA PNG. Build with the `plume_make_icon` target and run:
//   plume_make_icon resources/icon.png

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSize = 512;
// Four samples per axis give 16 per pixel, placed at 0.125, 0.375, 0.625 and 0.875 of the pixel in
// each direction.
constexpr int kSamples = 4;  // per axis, for anti-aliasing

struct Color {
    float r, g, b, a;
};

// Signed distance to a rounded rectangle centred at (cx, cy), half extents (hx, hy),
// rotated by `angle` radians; negative inside.
float rounded_rect(float x, float y, float cx, float cy, float hx, float hy, float radius, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float dx = x - cx;
    const float dy = y - cy;
    // The offset is rotated into the card's own axes, then measured against a rectangle shrunk by
    // the corner radius, which is added back at the end to round the corners.
    const float lx = std::fabs(c * dx + s * dy) - (hx - radius);
    const float ly = std::fabs(-s * dx + c * dy) - (hy - radius);
    const float ox = std::max(lx, 0.0f);
    const float oy = std::max(ly, 0.0f);
    // At the board's centre with no rotation, half extents 240 and radius 72: lx = ly = -168, the
    // outside term is 0, and the result is -168 - 72 = -240, the distance to the nearest edge.
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(lx, ly), 0.0f) - radius;
}

Color over(Color dst, Color src) {
    // Straight-alpha "over": each colour is weighted by its own coverage and divided by the
    // combined alpha. Black at 0.35 over an opaque colour gives alpha 1 and 0.65 of that colour.
    const float a = src.a + dst.a * (1 - src.a);
    // Both layers fully transparent: returning early avoids dividing by zero in mix.
    if (a <= 0) return {0, 0, 0, 0};
    auto mix = [&](float s, float d) { return (s * src.a + d * dst.a * (1 - src.a)) / a; };
    return {mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), a};
}

struct Card {
    float cx, cy, hx, hy, angle;
    Color top, bottom;  // the picture: a vertical gradient
};

Color sample(float x, float y) {
    Color out{0, 0, 0, 0};
    // The board.
    if (rounded_rect(x, y, 256, 256, 240, 240, 72, 0) <= 0) {
        const float t = y / kSize;
        out = over(out, {0.13f + 0.04f * t, 0.135f + 0.04f * t, 0.155f + 0.05f * t, 1});
    }
    // Cards are drawn in list order, so each later card covers the earlier ones where they
    // overlap.
    const Card cards[] = {
        {190, 215, 118, 88, -0.20f, {0.96f, 0.62f, 0.36f, 1}, {0.70f, 0.24f, 0.30f, 1}},
        {318, 232, 104, 122, 0.16f, {0.45f, 0.74f, 0.96f, 1}, {0.16f, 0.33f, 0.60f, 1}},
        {252, 352, 126, 80, -0.05f, {0.68f, 0.87f, 0.62f, 1}, {0.22f, 0.48f, 0.36f, 1}},
    };
    for (const Card& card : cards) {
        // Shadow, white border, then the picture.
        if (rounded_rect(x, y, card.cx + 6, card.cy + 10, card.hx, card.hy, 18, card.angle) <= 0) {
            out = over(out, {0, 0, 0, 0.35f});
        }
        if (rounded_rect(x, y, card.cx, card.cy, card.hx, card.hy, 18, card.angle) <= 0) {
            out = over(out, {0.97f, 0.97f, 0.96f, 1});
        }
        // Shrinking the half extents by 12 leaves a 12-unit white border around the picture.
        if (rounded_rect(x, y, card.cx, card.cy, card.hx - 12, card.hy - 12, 9, card.angle) <= 0) {
            // The gradient runs along unrotated screen y from the card's top, so rotated corners
            // can lie outside 0..1 and are clamped. For the first card, y = 127 gives t = 0 and y
            // = 303 gives t = 1.
            const float t = std::clamp((y - (card.cy - card.hy)) / (2 * card.hy), 0.0f, 1.0f);
            out = over(out, {card.top.r + (card.bottom.r - card.top.r) * t, card.top.g + (card.bottom.g - card.top.g) * t,
                             card.top.b + (card.bottom.b - card.top.b) * t, 1});
        }
    }
    // A pin holding the cards.
    const float px = x - 262;
    const float py = y - 150;
    const float d = std::sqrt(px * px + py * py);
    if (d <= 26) out = over(out, {0.88f, 0.25f, 0.33f, 1});
    // The highlight is a radius-8 disc centred 8 up and 8 left of the pin's centre, at 0.9 alpha.
    if (std::sqrt((px + 8) * (px + 8) + (py + 8) * (py + 8)) <= 8) out = over(out, {1, 0.75f, 0.78f, 0.9f});
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s out.png\n", argv[0]);
        return 2;
    }
    std::vector<std::uint8_t> pixels(std::size_t(kSize) * kSize * 4);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Color c = sample(x + (sx + 0.5f) / kSamples, y + (sy + 0.5f) / kSamples);
                    // Colours are summed premultiplied by their alpha, so transparent samples add
                    // nothing to the colour.
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            }
            std::uint8_t* p = &pixels[(std::size_t(y) * kSize + x) * 4];
            const float n = kSamples * kSamples;
            // Alpha is the average coverage of the 16 samples.
            p[3] = std::uint8_t(std::lround(a / n * 255));
            // Dividing the premultiplied sums by the alpha sum turns them back into straight
            // colour. A pixel with no coverage keeps the zero colour the vector started with.
            if (a > 0) {
                p[0] = std::uint8_t(std::lround(std::clamp(r / a, 0.0f, 1.0f) * 255));
                p[1] = std::uint8_t(std::lround(std::clamp(g / a, 0.0f, 1.0f) * 255));
                p[2] = std::uint8_t(std::lround(std::clamp(b / a, 0.0f, 1.0f) * 255));
            }
        }
    }
    // The simplified libpng writer needs a zeroed struct with its version set. A row stride of 0
    // lets it derive the stride from width and format.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSize;
    image.height = kSize;
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, argv[1], 0, pixels.data(), 0, nullptr)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], image.message);
        return 1;
    }
    return 0;
}
