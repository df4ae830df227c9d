#include "Pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace demo {

const ButtonSpec buttonSpecs[buttonSpecCount] = {
    {"play", 448, 904, 70, 70},    {"pause", 448, 904, 70, 70},   {"next", 523, 913, 60, 60},
    {"prev", 381, 914, 60, 60},    {"stop", 421, 865, 124, 36},   {"shuffle", 421, 980, 124, 36},
    {"exit", 15, 1030, 32, 32},    {"about", 51, 1035, 32, 32},   {"vol_up", 602, 928, 80, 44},
    {"vol_down", 277, 928, 80, 44},
};

namespace {

constexpr int screenW = 1920;
constexpr int screenH = 1080;

// The palette, shared with the window icon: dark plum tiles, warm red light.
const Colour plumTop = rgb(38, 14, 42);
const Colour plumBottom = rgb(20, 7, 24);
const Colour ember = rgb(255, 72, 48);
const Colour emberDim = rgb(128, 26, 34);
const Colour glow = rgb(255, 150, 120);
const Colour ink = rgb(10, 3, 12);
const Colour label = rgb(214, 80, 74);

// The dot-matrix V of the window icon, 8 x 8, bit 7 leftmost.
const uint8_t emblemRows[8] = {0x00, 0x81, 0x81, 0x42, 0x42, 0x24, 0x18, 0x00};

struct Box { // picture coordinates: left, top, right, bottom
    float x0, y0, x1, y1;
    float cx() const { return (x0 + x1) / 2; }
    float cy() const { return (y0 + y1) / 2; }
    float hw() const { return (x1 - x0) / 2; }
    float hh() const { return (y1 - y0) / 2; }
};

Box toPicture(const DesignRect& r, float grow = 0.0f) {
    return {r.left - grow, screenH - (r.bottom + r.height) - grow, static_cast<float>(r.left + r.width) + grow,
            static_cast<float>(screenH - r.bottom) + grow};
}

float boxDistance(float x, float y, const Box& b, float radius) {
    return demo::boxDistance(x, y, b.cx(), b.cy(), b.hw(), b.hh(), radius);
}

// The progress bar's window: the slanted shape that clips the bar, grown a little.
float progressDistance(float x, float y, float grow) {
    // Corners in picture coordinates: bottom edge 572..822 at row 710, top 552..842 at row 660.
    const float top = screenH - 420.0f, bottom = screenH - 370.0f;
    float t = std::clamp((y - top) / (bottom - top), 0.0f, 1.0f);
    float left = 552.0f + 20.0f * t, right = 842.0f - 20.0f * t;
    float dx = std::max(left - x, x - right) * 0.93f; // the slant shortens the normal distance
    float dy = std::max(top - y, y - bottom);
    float outside = std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f));
    return outside + std::min(std::max(dx, dy), 0.0f) - grow;
}

// A bevelled frame just outside a window whose edge is at distance 0.
Colour frameColour(float d) {
    const float width = 7.0f;
    float cover = coverage(d - width) * (1.0f - coverage(d));
    if (cover <= 0.0f)
        return {};
    Colour c;
    if (d < 1.6f)
        c = mix(glow, ember, d / 1.6f);
    else if (d < width - 1.2f)
        c = mix(ember, emberDim, (d - 1.6f) / (width - 2.8f));
    else
        c = ink;
    return withAlpha(c, cover);
}

void frameWindow(Canvas& canvas, const Box& b, float radius) {
    canvas.paint(static_cast<int>(b.x0) - 10, static_cast<int>(b.y0) - 10, static_cast<int>(b.x1) + 10,
                 static_cast<int>(b.y1) + 10,
                 [&](float x, float y) { return frameColour(boxDistance(x, y, b, radius)); });
}

void drawEmblem(Canvas& canvas, float left, float top, float cell, float alpha) {
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) {
            bool lit = (emblemRows[row] >> (7 - col)) & 1;
            float cx = left + col * cell + cell / 2, cy = top + row * cell + cell / 2;
            float r = cell * 0.32f;
            Colour dot = lit ? ember : rgb(60, 16, 24);
            canvas.paint(static_cast<int>(cx - cell), static_cast<int>(cy - cell), static_cast<int>(cx + cell) + 1,
                         static_cast<int>(cy + cell) + 1, [&](float x, float y) {
                             float d = circleDistance(x, y, cx, cy, r);
                             Colour c = withAlpha(dot, coverage(d) * alpha);
                             if (lit && d > 0.0f) // a soft halo around lit dots
                                 c = withAlpha(ember, std::max(c.a, 0.35f * alpha * std::exp(-d * d / (cell * cell * 0.06f))));
                             return c;
                         });
        }
}

Colour gradientText(float y, float top, float bottom) {
    float t = std::clamp((y - top) / (bottom - top), 0.0f, 1.0f);
    return t < 0.5f ? mix(glow, ember, t * 2.0f) : mix(ember, rgb(190, 34, 40), (t - 0.5f) * 2.0f);
}

} // namespace

Canvas makeBackground() {
    Canvas c(screenW, screenH);
    const Colour top = rgb(30, 11, 34), bottom = rgb(9, 3, 12), warm = rgb(92, 18, 30);
    for (int y = 0; y < screenH; ++y)
        for (int x = 0; x < screenW; ++x) {
            Colour base = mix(top, bottom, y / float(screenH - 1));
            // Warm light behind the spectrum window and, fainter, behind the list.
            float d1 = std::hypot(x - 1430.0f, y - 600.0f) / 620.0f;
            float d2 = std::hypot(x - 520.0f, y - 420.0f) / 480.0f;
            float light = 0.9f * std::exp(-d1 * d1) + 0.45f * std::exp(-d2 * d2);
            base = mix(base, warm, std::min(light, 1.0f));
            // A faint dot grid, the dot-matrix motif of the whole screen.
            float gx = std::fabs((x % 16) - 7.5f), gy = std::fabs((y % 16) - 7.5f);
            float dot = coverage(std::hypot(gx, gy) - 1.3f) * 0.22f;
            base = mix(base, rgb(120, 34, 44), dot);
            c.at(x, y) = withAlpha(base, 1.0f);
        }
    return c;
}

Canvas makeUnderlay() {
    Canvas c(screenW, screenH);
    auto glass = [&](const Box& b, float radius, bool grid) {
        c.paint(static_cast<int>(b.x0) - 2, static_cast<int>(b.y0) - 2, static_cast<int>(b.x1) + 2,
                static_cast<int>(b.y1) + 2, [&](float x, float y) {
                    float cover = coverage(boxDistance(x, y, b, radius));
                    float t = (y - b.y0) / (b.y1 - b.y0);
                    Colour col = mix(rgb(16, 5, 20), rgb(4, 1, 6), t);
                    float a = 0.62f + 0.2f * t;
                    if (grid) { // faint scope lines every 27 pixels
                        float gy = std::fabs(std::fmod(y - b.y0, 27.1f) - 13.5f);
                        float gx = std::fabs(std::fmod(x - b.x0, 27.6f) - 13.8f);
                        float line = std::max(coverage(13.5f - gy - 0.5f), coverage(13.8f - gx - 0.5f));
                        col = mix(col, rgb(110, 22, 32), line * 0.35f);
                    }
                    return withAlpha(col, a * cover);
                });
    };
    glass(toPicture(layout::scroller, 4), 12, false);
    glass(toPicture(layout::trackListWindow, 4), 12, false);
    glass(toPicture(layout::visualiser, 4), 12, true);
    glass(toPicture(layout::volumeBar, 4), 4, false);
    c.paint(540, 650, 860, 720, [&](float x, float y) {
        return withAlpha(rgb(6, 2, 8), 0.75f * coverage(progressDistance(x, y, 4.0f)));
    });
    return c;
}

Canvas makeOverlay(const TextPainter& bold, const TextPainter& plain, const Canvas& beneath) {
    Canvas c(screenW, screenH);
    // The console plate, a little translucent so the light behind it shows.
    for (int y = 0; y < screenH; ++y) {
        Colour row = withAlpha(mix(plumTop, plumBottom, y / float(screenH - 1)), 0.88f);
        for (int x = 0; x < screenW; ++x)
            c.at(x, y) = row;
    }
    // Raised panels: the transport controls and the title block.
    auto panel = [&](const Box& b, float radius) {
        c.paint(static_cast<int>(b.x0) - 6, static_cast<int>(b.y0) - 6, static_cast<int>(b.x1) + 8,
                static_cast<int>(b.y1) + 8, [&](float x, float y) {
                    float d = boxDistance(x, y, b, radius);
                    float shadow = boxDistance(x - 3, y - 4, b, radius);
                    Colour s = withAlpha(ink, 0.5f * coverage(shadow - 2.0f) * (1.0f - coverage(d)));
                    if (d > 0.5f)
                        return s;
                    float t = (y - b.y0) / (b.y1 - b.y0);
                    Colour face = mix(rgb(62, 22, 60), rgb(34, 11, 36), t);
                    if (d > -2.0f)
                        face = mix(face, rgb(150, 36, 44), 0.7f);
                    return withAlpha(face, 0.97f * coverage(d));
                });
    };
    panel(toPicture({262, 861, 436, 163}), 20);
    panel(toPicture({1015, 768, 829, 290}), 20);
    panel(toPicture({8, 1024, 84, 50}), 14);

    // Windows for what the program draws live, each in a frame.
    const float radius = 10;
    Box windows[4] = {toPicture(layout::scroller), toPicture(layout::trackListWindow), toPicture(layout::visualiser),
                      toPicture(layout::volumeBar, 2)};
    for (int i = 0; i < 4; ++i) {
        const Box& b = windows[i];
        float r = i == 3 ? 3.0f : radius;
        c.cut(static_cast<int>(b.x0) - 2, static_cast<int>(b.y0) - 2, static_cast<int>(b.x1) + 2,
              static_cast<int>(b.y1) + 2, [&](float x, float y) { return boxDistance(x, y, b, r); });
        frameWindow(c, b, r);
    }
    c.cut(530, 640, 870, 730, [&](float x, float y) { return progressDistance(x, y, 3.0f); });
    c.paint(530, 640, 870, 730, [&](float x, float y) { return frameColour(progressDistance(x, y, 3.0f)); });
    // The volume scale: ticks beside the bar, every tenth of its height.
    for (int k = 0; k <= 10; ++k) {
        float y = screenH - (532.0f + 27.6f * k);
        float len = k % 5 == 0 ? 10.0f : 6.0f;
        c.paint(950, static_cast<int>(y) - 3, 975, static_cast<int>(y) + 4, [&](float x, float py) {
            return withAlpha(emberDim, coverage(segmentDistance(x, py, 956, y, 956 + len, y) - 1.0f));
        });
    }

    // Title block: the emblem and the compilation's name.
    drawEmblem(c, 1052, 1080 - 1030, 26, 1.0f);
    // The name fills the block right of the emblem: the largest size that fits.
    int nameSize = 110;
    while (nameSize > 40 && bold.width("VELMORA", nameSize, 5) > 520)
        --nameSize;
    const float nameBaseline = 1080 - 905.0f, nameTop = nameBaseline - nameSize * 0.73f;
    bold.draw(c, "VELMORA", nameSize, 1294, nameBaseline, [&](float, float y) { return gradientText(y, nameTop, nameBaseline); }, 5);
    bold.draw(c, "THE", 30, 1298, nameTop - 14, [](float, float) { return label; }, 10);
    bold.draw(c, "VOLUME 2", 34, 1298, 1080 - 852.0f, [](float, float) { return rgb(255, 120, 96); }, 8);
    const float diskWidth = plain.width("MUSIC DISK", 22, 6);
    plain.draw(c, "MUSIC DISK", 22, 1814 - diskWidth, 1080 - 853.0f, [](float, float) { return label; }, 6);
    // A line of dots under the title, lit towards the left.
    for (int k = 0; k < 60; ++k) {
        float cx = 1052 + k * 12.9f, cy = 1080 - 800.0f;
        Colour dot = mix(ember, rgb(60, 16, 24), std::min(1.0f, k / 40.0f));
        c.paint(static_cast<int>(cx) - 4, static_cast<int>(cy) - 4, static_cast<int>(cx) + 5, static_cast<int>(cy) + 5,
                [&](float x, float y) { return withAlpha(dot, coverage(circleDistance(x, y, cx, cy, 2.6f))); });
    }

    // Labels and the key guide.
    bold.drawCentred(c, "VOL", 17, 935.5f, 1080 - 498.0f, label, 3);
    bold.draw(c, "TIME", 17, 470, 1080 - 388.0f, [](float, float) { return label; }, 3);
    plain.draw(c, "F1  ABOUT     UP / DOWN  SELECT     RETURN  PLAY     LEFT / RIGHT  SKIP     ALT + RETURN  FULL SCREEN",
               17, 52, 1080 - 238.0f, [](float, float) { return rgb(170, 62, 66); }, 1);

    // The track list draws its rows in its whole box, and once the selection moves past
    // the seventh entry the lines above the list's window fill too, under the button
    // panel. The translucent plate would let them show through: over the box outside the
    // window, the overlay is made opaque, with the colour the plate has over what lies
    // beneath it, so the screen looks as before.
    const Box box = toPicture(layout::trackList);
    const Box window = toPicture(layout::trackListWindow);
    for (int y = static_cast<int>(box.y0); y < static_cast<int>(box.y1); ++y)
        for (int x = static_cast<int>(box.x0); x < static_cast<int>(box.x1); ++x) {
            if (boxDistance(x + 0.5f, y + 0.5f, window, radius) <= 1.0f)
                continue; // the window and its smoothed edge
            Colour& pixel = c.at(x, y);
            pixel = withAlpha(mix(beneath.at(x, y), pixel, pixel.a), 1.0f);
        }
    return c;
}

namespace {

// The icon of each button as a signed distance in pixels, centred on (cx, cy).
float iconDistance(const std::string& stem, float x, float y, float cx, float cy) {
    auto tri = [&](float ax, float ay, float bx, float by, float qx, float qy) {
        const float xy[6] = {ax, ay, bx, by, qx, qy};
        return triangleDistance(x, y, xy);
    };
    auto bar = [&](float x0, float y0, float x1, float y1) {
        return demo::boxDistance(x, y, (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2, 1.0f);
    };
    if (stem == "play")
        return tri(cx - 9, cy - 14, cx - 9, cy + 14, cx + 15, cy) - 1.0f;
    if (stem == "pause")
        return std::min(bar(cx - 11, cy - 13, cx - 3, cy + 13), bar(cx + 3, cy - 13, cx + 11, cy + 13));
    if (stem == "next")
        return std::min({tri(cx - 12, cy - 9, cx - 12, cy + 9, cx - 1, cy), tri(cx - 1, cy - 9, cx - 1, cy + 9, cx + 10, cy),
                         bar(cx + 10, cy - 9, cx + 13, cy + 9)}) - 0.5f;
    if (stem == "prev")
        return std::min({tri(cx + 12, cy - 9, cx + 12, cy + 9, cx + 1, cy), tri(cx + 1, cy - 9, cx + 1, cy + 9, cx - 10, cy),
                         bar(cx - 13, cy - 9, cx - 10, cy + 9)}) - 0.5f;
    if (stem == "stop")
        return bar(cx - 34, cy - 6, cx - 22, cy + 6);
    if (stem == "shuffle") {
        float l = cx - 42, r = cx - 18, t = cy - 7, b = cy + 7;
        float lines = std::min(segmentDistance(x, y, l, b, r - 3, t), segmentDistance(x, y, l, t, r - 3, b)) - 1.4f;
        return std::min({lines, tri(r - 6, t - 4, r - 6, t + 4, r + 1, t), tri(r - 6, b - 4, r - 6, b + 4, r + 1, b)});
    }
    if (stem == "exit")
        return std::min(segmentDistance(x, y, cx - 6, cy - 6, cx + 6, cy + 6), segmentDistance(x, y, cx - 6, cy + 6, cx + 6, cy - 6)) - 1.6f;
    if (stem == "about")
        return std::min(circleDistance(x, y, cx, cy - 7, 2.2f), bar(cx - 1.8f, cy - 2, cx + 1.8f, cy + 8));
    // Volume: a small speaker with a minus or a plus.
    float speaker = std::min(bar(cx - 24, cy - 5, cx - 18, cy + 5), tri(cx - 20, cy, cx - 10, cy - 11, cx - 10, cy + 11));
    float sign = bar(cx + 2, cy - 2, cx + 20, cy + 2);
    if (stem == "vol_up")
        sign = std::min(sign, bar(cx + 9, cy - 9, cx + 13, cy + 9));
    return std::min(speaker, sign);
}

} // namespace

Canvas makeButton(const ButtonSpec& spec, ButtonFace face, const TextPainter& bold) {
    Canvas c(spec.width, spec.height);
    const std::string stem = spec.stem;
    const float inset = 3.0f; // room for the hover glow
    float shift = face == ButtonFace::Pressed ? 1.0f : 0.0f;
    Box body{inset, inset + shift, spec.width - inset, spec.height - inset + shift};
    bool round = spec.width == spec.height;
    float radius = round ? body.hw() : body.hh();
    const char* caption = stem == "stop" ? "STOP" : stem == "shuffle" ? "SHUFFLE" : nullptr;
    c.paint(0, 0, spec.width, spec.height, [&](float x, float y) {
        float d = boxDistance(x, y, body, radius);
        Colour out;
        if (face == ButtonFace::Hover && d > 0.0f)
            out = withAlpha(ember, 0.55f * std::exp(-d * d / 3.0f) * coverage(d - inset + 0.5f));
        if (d > 0.5f)
            return out;
        float t = (y - body.y0) / (body.y1 - body.y0);
        Colour fill, rim;
        switch (face) {
        case ButtonFace::Normal: fill = mix(rgb(78, 26, 70), rgb(34, 10, 36), t), rim = rgb(204, 52, 56); break;
        case ButtonFace::Hover: fill = mix(rgb(104, 32, 80), rgb(48, 14, 44), t), rim = rgb(255, 96, 72); break;
        case ButtonFace::Pressed: fill = mix(rgb(214, 52, 46), rgb(136, 24, 32), t), rim = rgb(255, 150, 120); break;
        }
        Colour col = d > -2.2f ? rim : fill;
        if (d > -2.2f && d <= -1.2f)
            col = mix(rim, fill, d + 2.2f);
        Colour base = withAlpha(col, coverage(d));
        return out.a > 0.0f ? mix(out, base, base.a) : base;
    });
    // The icon, light on the dark faces and dark on the pressed one.
    Colour iconColour = face == ButtonFace::Pressed ? rgb(34, 8, 22) : face == ButtonFace::Hover ? rgb(255, 190, 160) : rgb(255, 104, 80);
    float cx = spec.width / 2.0f, cy = spec.height / 2.0f + shift;
    float iconX = cx;
    if (caption) {
        // Icon and word side by side, centred together.
        const int textSize = 13;
        float iconWidth = stem == "stop" ? 12.0f : 25.0f, gap = 7.0f;
        float textWidth = bold.width(caption, textSize, 1);
        float left = std::round(cx - (iconWidth + gap + textWidth) / 2);
        iconX = left + (stem == "stop" ? 34.0f : 42.0f);
        bold.draw(c, caption, textSize, left + iconWidth + gap, std::round(cy + 5), [&](float, float) { return iconColour; }, 1);
    }
    c.paint(0, 0, spec.width, spec.height, [&](float x, float y) {
        return withAlpha(iconColour, coverage(iconDistance(stem, x, y, iconX, cy)));
    });
    return c;
}

Canvas makeLogo(const TextPainter& bold) {
    // Every lit pixel becomes one glowing particle of the intro, and the glows add up
    // (the sprite's colour and alpha both fall off, so each glow is narrow): lit pixels
    // are mid-bright, so the sum reads as warm red rather than white.
    const int w = 344, h = 60;
    Canvas mask(w, h);
    const Colour white{1, 1, 1, 1};
    int size = 64;
    while (size > 20 && bold.width("VELMORA", size, 5) > w - 16)
        --size;
    float textW = bold.width("VELMORA", size, 5);
    float baseline = std::round((h + size * 0.73f) / 2); // capitals centred top to bottom
    bold.draw(mask, "VELMORA", size, std::round((w - textW) / 2), baseline, [&](float, float) { return white; }, 5);
    Canvas logo(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool lit = mask.at(x, y).a > 0.45f;
            Colour c{0, 0, 0, 1};
            if (lit) {
                float t = x / float(w - 1);
                c = mix(rgb(150, 30, 22), rgb(150, 64, 34), t);
                c = mix(c, rgb(160, 96, 76), std::max(0.0f, 1.0f - y / 24.0f) * 0.5f);
                c.a = 1.0f;
            }
            logo.at(x, y) = c;
        }
    return logo;
}

Canvas makeTitlePicture(const TextPainter& bold) {
    const int size = 512;
    Canvas c(size, size);
    // Inside the frame a dark plum glow, outside pure black like the intro around it.
    Box frame{14, 14, size - 14.0f, size - 14.0f};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float d = std::hypot(x - 256.0f, y - 236.0f) / 300.0f;
            float inside = coverage(boxDistance(x + 0.5f, y + 0.5f, frame, 26));
            c.at(x, y) = withAlpha(mix(rgb(0, 0, 0), mix(rgb(58, 14, 52), rgb(8, 2, 10), std::min(d, 1.0f)), inside), 1.0f);
        }
    c.paint(0, 0, size, size, [&](float x, float y) { return frameColour(boxDistance(x, y, frame, 26) + 7.0f); });
    drawEmblem(c, 256 - 4 * 26, 52, 26, 1.0f);
    int nameSize = 90;
    while (nameSize > 30 && bold.width("VELMORA", nameSize, 4) > 410)
        --nameSize;
    const float baseline = 392, top = baseline - nameSize * 0.73f;
    float w = bold.width("VELMORA", nameSize, 4);
    bold.draw(c, "VELMORA", nameSize, std::round(256 - w / 2), baseline, [&](float, float y) { return gradientText(y, top, baseline); }, 4);
    bold.drawCentred(c, "THE", 24, 256, top - 16, label, 10);
    bold.drawCentred(c, "VOLUME 2", 38, 256, 452, rgb(255, 120, 96), 10);
    return c;
}

Canvas makeParticle() {
    // Premultiplied white: colour and alpha both carry the glow, as the scroller's
    // blending (one, one minus source alpha) expects. The glow is a Gaussian that is
    // pulled to zero at the rim, so the square sprite never shows its edges.
    const int size = 32;
    Canvas c(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float r = std::hypot(x + 0.5f - size / 2.0f, y + 0.5f - size / 2.0f) / (size / 2.0f);
            float v = r >= 1.0f ? 0.0f : std::exp(-r * r * 3.0f) * (1.0f - r * r);
            c.at(x, y) = Colour{v, v, v, v};
        }
    return c;
}

} // namespace demo
