/*
 * Checks each picture of a disk folder in the order checkPictures calls for: the two full-screen
 * layers, the buttons, the overlay, then the glyph, particle, logo and title pictures. Every
 * problem becomes a finding in the Report, worded with what the music disk shows instead and what
 * to change. checkButtons hands the rectangles of the shown buttons to checkOverlay, so buttons
 * must be checked first. findOverlayLeak then flood-fills the see-through window around the
 * selected row inside the track list's box and counts the pixels above it that are not fully
 * opaque.
 */
#include "PictureCheck.h"

#include "DiskLayout.h"
#include "render/Texture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The window: the see-through part of the overlay around the selected row. Pixels this
// close to it are its edge (smoothed into the frame) rather than a leak.
constexpr int windowEdge = 3;
// The threshold is on the 0..255 scale that alphaAt returns. Pixels under it can join the window's
// flood fill, and pixels at or above it count as covering the scroller or visualiser.
constexpr int seeThrough = 128; // alpha below this is part of the window

// Scales the float alpha to 0..255 with rounding, so 0.5 becomes 128. Rows count from the top, as
// the design-to-picture conversions in findOverlayLeak assume.
int alphaAt(const PixelImage& image, int x, int y) {
    return static_cast<int>(std::lround(image.getColor(image.getPixel(x, y)).w * 255.0f));
}

std::string sizeOf(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

// Loads a picture of the disk, or reports why it cannot; consequence says what the
// program shows instead.
bool loadPicture(const DiskFolder& disk, const std::string& file, PixelImage& image, Report& report,
                 const std::string& consequence, Severity severity = Severity::Error) {
    // A path leading outside the folder is always an Error, whatever severity the caller passes.
    // The other failures use the caller's severity.
    switch (disk.locate(file)) {
    case InsidePath::Missing:
        report.add(severity, file, 0, "missing: " + consequence + "; put the picture there");
        return false;
    case InsidePath::Outside:
        report.error(file, 0, "leads outside the disk folder, and the music disk reads nothing there: " +
                                  consequence + "; put the picture itself in the folder");
        return false;
    case InsidePath::NotAFile:
        report.add(severity, file, 0, "is not a file: " + consequence + "; put the picture there");
        return false;
    case InsidePath::File:
        break;
    }
    if (!image.load(disk.full(file))) {
        report.add(severity, file, 0,
                   "cannot be read as a picture (the music disk reads PNG, and TGA named .tga): " + consequence +
                       "; save it as PNG");
        return false;
    }
    return true;
}

// Used for the full-screen layers. A layer is reported at Error severity, and the only thing
// checked beyond loading is its exact size.
void checkLayer(const DiskFolder& disk, const char* file, const char* consequence, Report& report) {
    PixelImage image;
    if (!loadPicture(disk, file, image, report, consequence))
        return;
    if (image.width() != disk::screenWidth || image.height() != disk::screenHeight)
        report.error(file, 0, "is " + sizeOf(image.width(), image.height()) +
                                  ": the player screen stretches it over 1920 x 1080 design units; make it 1920 x 1080");
}

// Stops at the first pixel whose rounded alpha is above 0. An alpha under half of 1/255 rounds to
// 0 and counts as invisible, and a fully transparent image is scanned to the end.
bool anyVisible(const PixelImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (alphaAt(image, x, y) > 0)
                return true;
    return false;
}

// place points into buttonPlaces. width and height are the normal face's size, which is the size
// the button is drawn at.
struct PlacedButton {
    const ButtonPlace* place;
    int width, height;
};

// Returns the rectangles of the shown buttons whose normal face loaded.
std::vector<disk::Rect> checkButtons(const DiskFolder& disk, Report& report) {
    std::vector<PlacedButton> placed;
    // Every slot is checked, but a hidden slot's findings are only warnings. Hidden slots also
    // skip the edge check and never reach placed, so they take no part in the overlap or overlay
    // tests.
    for (int slot = 0; slot < ButtonSlot::Count; ++slot) {
        const ButtonPlace& place = buttonPlaces[slot];
        const bool shown = disk::buttonShown(slot);
        const std::string stem = std::string(DataFile::buttons) + place.stem;
        const std::string name = place.stem;
        // The pause button is loaded but never shown: its faces only cost a log line.
        const Severity severity = shown ? Severity::Error : Severity::Warning;
        const std::string hidden = "the music disk logs an error at start (the pause button itself is never shown)";
        PixelImage normal;
        if (!loadPicture(disk, stem + ".png", normal, report,
                         shown ? "the " + name + " button shows as a white square and cannot be clicked" : hidden,
                         severity))
            continue;
        if (shown && !anyVisible(normal))
            report.error(stem + ".png", 0,
                         "has no visible pixel: the " + name +
                             " button can never be clicked (a click counts only on a pixel that is not fully "
                             "transparent); draw the button with opaque pixels");
        const char* faces[2] = {"-hover.png", "-pressed.png"};
        const char* when[2] = {"under the pointer", "while it is pressed"};
        for (int f = 0; f < 2; ++f) {
            PixelImage face;
            const std::string file = stem + faces[f];
            if (!loadPicture(disk, file, face, report,
                             shown ? "the " + name + " button turns into a white square " + when[f] : hidden,
                             severity))
                continue;
            if (face.width() != normal.width() || face.height() != normal.height())
                report.add(severity, file, 0,
                           "is " + sizeOf(face.width(), face.height()) + " but the normal face is " +
                               sizeOf(normal.width(), normal.height()) +
                               ": the button is drawn at the normal face's size, so this face shows stretched; make "
                               "the three faces the same size");
        }
        if (!shown)
            continue;
        // Only the right and top edges are tested, using the normal face's size against the screen
        // size from DiskLayout.
        if (place.left + normal.width() > disk::screenWidth || place.bottom + normal.height() > disk::screenHeight)
            report.error(stem + ".png", 0,
                         "is " + sizeOf(normal.width(), normal.height()) + ": at its place (" +
                             std::to_string(static_cast<int>(place.left)) + ", " +
                             std::to_string(static_cast<int>(place.bottom)) +
                             ") the " + name + " button reaches past the edge of the screen; make it smaller");
        // A button is still placed when it reaches past the edge or has no visible pixel. The
        // overlay test then treats its rectangle as covering that area.
        placed.push_back({&place, normal.width(), normal.height()});
    }
    // A click where two buttons overlap goes to the one earlier in the screen's order.
    for (size_t i = 0; i < placed.size(); ++i)
        for (size_t j = i + 1; j < placed.size(); ++j) {
            const PlacedButton& a = placed[i];
            const PlacedButton& b = placed[j];
            const bool overlap = a.place->left < b.place->left + b.width && b.place->left < a.place->left + a.width &&
                                 a.place->bottom < b.place->bottom + b.height &&
                                 b.place->bottom < a.place->bottom + a.height;
            if (overlap)
                report.error(std::string(DataFile::buttons) + b.place->stem + ".png", 0,
                             "is " + sizeOf(b.width, b.height) + ": the " + b.place->stem + " button overlaps the " +
                                 a.place->stem + " button, which takes the clicks in the overlap; make it smaller");
        }
    std::vector<disk::Rect> rects;
    for (const PlacedButton& b : placed)
        rects.push_back({static_cast<int>(b.place->left), static_cast<int>(b.place->bottom), b.width, b.height});
    return rects;
}

void checkOverlay(const DiskFolder& disk, const std::vector<disk::Rect>& buttons, Report& report) {
    const char* file = DataFile::overlay;
    PixelImage image;
    if (!loadPicture(disk, file, image, report, "the player screen is covered by a white square"))
        return;
    // The leak search reads pixels at design positions inside the list's box, so a picture of the
    // wrong size stops the check here.
    if (image.width() != disk::screenWidth || image.height() != disk::screenHeight) {
        report.error(file, 0, "is " + sizeOf(image.width(), image.height()) +
                                  ": the player screen stretches it over 1920 x 1080 design units; make it 1920 x 1080");
        return;
    }
    // The live parts must show through it.
    struct Live {
        const char* what;
        disk::Rect place;
    };
    const Live live[] = {{"the scroller", disk::rectOf(scrollerPlace)},
                         {"the spectrum and the playing title", disk::rectOf(visualiserPlace)}};
    for (const Live& l : live) {
        // Only the centre pixel of each live area is tested. The design y, which counts up from
        // the bottom, is flipped into a picture row: with a screen height of 1080, bottom 100 and
        // height 40, the design y is 120 and the row is 1080 - 1 - 120 = 959.
        const int x = l.place.left + l.place.width / 2, y = disk::screenHeight - 1 - (l.place.bottom + l.place.height / 2);
        if (alphaAt(image, x, y) >= seeThrough)
            report.warning(file, 0, std::string("covers the middle of ") + l.what + " (picture pixel " +
                                        std::to_string(x) + ", " + std::to_string(y) +
                                        "); leave the overlay see-through over it");
    }
    const OverlayLeak leak = findOverlayLeak(image, buttons);
    // This happens when the seed pixel on the selected row is at least half opaque or lies under a
    // button. The leak count is skipped then.
    if (!leak.windowFound) {
        report.warning(file, 0, "covers the track list's selected row; leave the overlay see-through over the list");
        return;
    }
    if (leak.pixels > 0)
        report.warning(file, 0,
                       "lets the track list show through above the list's window (" + std::to_string(leak.pixels) +
                           " pixels, up to " + std::to_string(leak.mostSeeThrough) + "% see-through, within x " +
                           std::to_string(leak.left) + ".." + std::to_string(leak.right) + ", y " +
                           std::to_string(leak.top) + ".." + std::to_string(leak.bottom) +
                           " of the picture): once the selection moves past the seventh entry, list rows show "
                           "there over the buttons; make the overlay fully opaque there");
}

// The particle picture only has to load. The glyphs need at least one whole 8 x 8 cell, the logo
// must fit within the intro's largest view, and the title must be square.
void checkOther(const DiskFolder& disk, Report& report) {
    PixelImage glyphs;
    if (loadPicture(disk, DataFile::glyphs, glyphs, report,
                    "the scroller falls back to its built-in letters, which show lower case as other signs") &&
        (glyphs.width() < 8 || glyphs.height() < 8))
        report.error(DataFile::glyphs, 0, "is " + sizeOf(glyphs.width(), glyphs.height()) +
                                          ": the scroller reads 8 x 8 cells from it, one character each, and finds "
                                          "none whole; make it 8 pixels high and 8 pixels wide per character");
    PixelImage particle;
    loadPicture(disk, DataFile::particle, particle, report, "the scroller's dots and the intro's particles show as squares");
    PixelImage logo;
    if (loadPicture(disk, DataFile::logo, logo, report, "the intro shows no logo") &&
        (logo.width() > disk::logoMostWidth || logo.height() > disk::logoMostHeight))
        report.error(DataFile::logo, 0, "is " + sizeOf(logo.width(), logo.height()) +
                                        ": the intro shows one particle per pixel in a view " +
                                        std::to_string(disk::logoMostWidth) + " x " +
                                        std::to_string(disk::logoMostHeight) +
                                        " pixels large, and cuts the rest off; make it fit");
    PixelImage title;
    if (loadPicture(disk, DataFile::title, title, report, "the intro shows a white square for the title") &&
        title.width() != title.height())
        report.error(DataFile::title, 0, "is " + sizeOf(title.width(), title.height()) +
                                         ": the intro shows the title picture as a square, so it appears squeezed; "
                                         "make it square");
}

} // namespace

// Copies the alpha of the list's box into a local grid and marks the pixels under buttons. It then
// floods the window from the selected line, grows it by windowEdge, and counts the remaining not
// fully opaque pixels in the rows above the seed. All work is in box coordinates until the end.
OverlayLeak findOverlayLeak(const PixelImage& overlay, const std::vector<disk::Rect>& buttons) {
    OverlayLeak leak;
    const disk::Rect box = disk::rectOf(listPlace);
    const int width = box.width, height = box.height;
    // The box's top edge in design units is bottom + height, so its picture row is screenHeight
    // minus that. For example, with bottom 200 and height 600 on a 1080-high screen, the top row
    // is 280.
    const int boxLeft = box.left, boxTop = disk::screenHeight - (box.bottom + box.height); // picture rows
    // Picture row of the middle of the selected row's line.
    const int lineMiddle = disk::listRowHeight * TrackList::selectedLine + disk::listRowHeight / 2;
    std::vector<int> alpha(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            alpha[static_cast<size_t>(y) * width + x] = alphaAt(overlay, boxLeft + x, boxTop + y);
    const auto at = [&](int x, int y) { return alpha[static_cast<size_t>(y) * width + x]; };
    // Where the buttons lie the window ends, however see-through the overlay is there.
    std::vector<char> underButton(alpha.size(), 0);
    for (const disk::Rect& b : buttons)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int designX = boxLeft + x, designY = disk::screenHeight - 1 - (boxTop + y);
                if (designX >= b.left && designX < b.left + b.width && designY >= b.bottom &&
                    designY < b.bottom + b.height)
                    underButton[static_cast<size_t>(y) * width + x] = 1;
            }

    // The window: the see-through pixels joined to the middle of the selected line.
    std::vector<char> window(alpha.size(), 0);
    const int seedX = width / 2, seedY = lineMiddle;
    // When the seed is rejected, windowFound stays false and every other field keeps its zero
    // default.
    if (at(seedX, seedY) >= seeThrough || underButton[static_cast<size_t>(seedY) * width + seedX])
        return leak;
    leak.windowFound = true;
    // This is a depth-first fill with an explicit stack over the four direct neighbours. Marking a
    // pixel when it is pushed keeps it from entering twice. The fill stops at opaque pixels, at
    // button pixels and at the box's sides.
    std::vector<std::pair<int, int>> todo{{seedX, seedY}};
    window[static_cast<size_t>(seedY) * width + seedX] = 1;
    while (!todo.empty()) {
        const auto [x, y] = todo.back();
        todo.pop_back();
        const int next[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
        for (const auto& n : next) {
            if (n[0] < 0 || n[0] >= width || n[1] < 0 || n[1] >= height)
                continue;
            const size_t i = static_cast<size_t>(n[1]) * width + n[0];
            char& seen = window[i];
            if (!seen && !underButton[i] && at(n[0], n[1]) < seeThrough) {
                seen = 1;
                todo.push_back({n[0], n[1]});
            }
        }
    }
    // Its edge, grown by windowEdge pixels each way.
    std::vector<char> near(alpha.size(), 0);
    // Each window pixel marks a square of side 2 * windowEdge + 1 = 7 around it, clipped to the
    // box. The window itself is therefore inside near, and its own pixels above the seed row never
    // count as a leak.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!window[static_cast<size_t>(y) * width + x])
                continue;
            for (int dy = -windowEdge; dy <= windowEdge; ++dy)
                for (int dx = -windowEdge; dx <= windowEdge; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && nx < width && ny >= 0 && ny < height)
                        near[static_cast<size_t>(ny) * width + nx] = 1;
                }
        }
    // Above the selected line, anything not fully opaque and not at the window's edge.
    leak.left = width;
    leak.top = height;
    leak.right = -1;
    leak.bottom = -1;
    // Only rows above the seed row are scanned. Pixels under buttons are counted here as well,
    // because see-through overlay over the buttons is exactly where list rows would show.
    for (int y = 0; y < seedY; ++y)
        for (int x = 0; x < width; ++x) {
            const int a = at(x, y);
            if (a == 255 || near[static_cast<size_t>(y) * width + x])
                continue;
            ++leak.pixels;
            leak.left = std::min(leak.left, x);
            leak.right = std::max(leak.right, x);
            leak.top = std::min(leak.top, y);
            leak.bottom = std::max(leak.bottom, y);
            // The percentage uses integer division. An alpha of 254 gives 100 / 255 = 0 percent
            // even though the pixel counts, and an alpha of 128 gives 12700 / 255 = 49.
            leak.mostSeeThrough = std::max(leak.mostSeeThrough, (255 - a) * 100 / 255);
        }
    // Shifts the extents from box coordinates to picture pixels, with rows from the top.
    if (leak.pixels > 0) {
        leak.left += boxLeft;
        leak.right += boxLeft;
        leak.top += boxTop;
        leak.bottom += boxTop;
    }
    return leak;
}

void checkPictures(const DiskFolder& disk, Report& report) {
    checkLayer(disk, DataFile::background, "the player screen shows white behind everything", report);
    checkLayer(disk, DataFile::underlay, "the player screen is covered by a white square", report);
    // The buttons must be checked before the overlay, because the overlay's window ends where
    // these rectangles begin.
    const std::vector<disk::Rect> buttons = checkButtons(disk, report);
    checkOverlay(disk, buttons, report);
    checkOther(disk, report);
}
