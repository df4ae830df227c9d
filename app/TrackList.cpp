/*
 * Draws the player's track list, volume bar, progress bar and elapsed time with immediate-mode
 * OpenGL, and maps mouse positions onto list rows. Each frame drawList runs layout, which stores
 * the area, the scale and one rectangle per visible row in list units; drawRows then paints those
 * rows, and drawBars paints the bars in the 1920 x 1080 design space. entryAt, the hover test and
 * handleListClick read the rectangles of the last layout, and entryAt returns -1 while the
 * player's listRevision differs from entriesSeen. Both bars are cut to slanted shapes through the
 * stencil set up by beginClip.
 */
#include "app/TrackList.h"

#include "app/Player.h"

#include "audio/SoundSystem.h"
#include "engine/Application.h"
#include "engine/GlHelpers.h"
#include "render/DesignSpace.h"
#include "render/TextFont.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

// Minutes are not folded into hours: 125 gives "02:05" and 6000 gives "100:00".
std::string formatClock(unsigned seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u", seconds / 60, seconds % 60);
    return text;
}

namespace {

constexpr float firstFaceSize = 26; // snapped to 24; the first layout chooses one for the area

// Marks the clip shape in the stencil, then lets colour through only inside it. The
// shape is given in the 1920 x 1080 design space over the current viewport; only the
// stencil under it (with a pixel to spare) is cleared: clearing the whole stencil costs
// a pass over the depth buffer it shares memory with, twice a frame.
void beginClip(const float (&corners)[4][2]) {
    // The bounding box of the four corners in design units, mapped to window pixels below.
    float left = corners[0][0], right = left, bottom = corners[0][1], top = bottom;
    for (const auto& corner : corners) {
        left = std::min(left, corner[0]);
        right = std::max(right, corner[0]);
        bottom = std::min(bottom, corner[1]);
        top = std::max(top, corner[1]);
    }
    GLint view[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, view);
    // With a viewport 960 pixels wide, sx is 0.5, so a left edge at 925 lands on floor(462.5) - 1
    // = 461 pixels past the viewport's left.
    const float sx = view[2] / designWidth, sy = view[3] / designHeight;
    const int x0 = view[0] + static_cast<int>(std::floor(left * sx)) - 1;
    const int y0 = view[1] + static_cast<int>(std::floor(bottom * sy)) - 1;
    const int x1 = view[0] + static_cast<int>(std::ceil(right * sx)) + 1;
    const int y1 = view[1] + static_cast<int>(std::ceil(top * sy)) + 1;
    glEnable(GL_STENCIL_TEST);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x0, y0, x1 - x0, y1 - y0);
    // The scissor limits this clear to the box found above.
    glClear(GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    // With colour writes off, the quad sets stencil bit 1 wherever it covers and paints nothing
    // visible.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glBegin(GL_QUADS);
    for (const auto& corner : corners)
        glVertex2f(corner[0], corner[1]);
    glEnd();
    // From here on only pixels inside the shape pass, until the caller disables GL_STENCIL_TEST;
    // blending is left on for the translucent fills.
    glStencilFunc(GL_NOTEQUAL, 0, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

bool contains(const Vector4& rect, float x, float y) { // (left, bottom, right, top), bounds included
    return x >= rect.x && x <= rect.z && y >= rect.y && y <= rect.w;
}

} // namespace

void drawVolumeBar(float v) {
    // The negated test also turns away NaN, so a zero, negative or NaN volume draws nothing and
    // leaves the stencil untouched.
    if (!(v > 0.0f))
        return;
    glDisable(GL_TEXTURE_2D);
    // The slanted bottom edge cuts the bar; at full volume it reaches the shape's top.
    const float clip[4][2] = {{925, 532}, {946, 542}, {946, 808}, {925, 808}};
    beginClip(clip);
    // For example, v = 0.5 puts the top at 670.
    const float top = 532 + 276 * v;
    glBegin(GL_QUADS);
    glColor4f(0.45f, 0, 0, 0.75f); glVertex2f(925, 532);
    glColor4f(0.4f, 0, 0, 0.75f); glVertex2f(935.5f, 532);
    // Two quads meet at x 935.5. At v = 1 the top of the middle edge is (1, 0.2, 0.2) and the
    // outer edges are (1, 0.15, 0.15); at v = 0.5 the red at the top is 0.875 in the middle and
    // 0.75 at the sides.
    glColor4f(0.25f * v + 0.75f, 0.2f * v, 0.2f * v, 1); glVertex2f(935.5f, top);
    glColor4f(0.5f * v + 0.5f, 0.15f * v, 0.15f * v, 1); glVertex2f(925, top);

    glColor4f(0.4f, 0, 0, 0.75f); glVertex2f(935.5f, 532);
    glColor4f(0.45f, 0, 0, 0.75f); glVertex2f(946, 532);
    glColor4f(0.5f * v + 0.5f, 0.15f * v, 0.15f * v, 1); glVertex2f(946, top);
    glColor4f(0.25f * v + 0.75f, 0.2f * v, 0.2f * v, 1); glVertex2f(935.5f, top);
    glEnd();
    glDisable(GL_STENCIL_TEST);
}

void drawProgressBar(float p) {
    if (!(p > 0.0f))
        return;
    glDisable(GL_TEXTURE_2D);
    // A trapezoid 250 wide at y 370 and 290 wide at y 420; the fill starts at x 552, so the
    // slanted sides cut its lower corners.
    const float clip[4][2] = {{572, 370}, {822, 370}, {842, 420}, {552, 420}};
    beginClip(clip);
    // p = 0.5 puts the right edge at 697; p = 1 reaches 842, the shape's widest point.
    const float right = 552 + 290 * p;
    glBegin(GL_QUADS); // brightest along the middle line
    glColor4f(0.1f, 0, 0, 0.3f); glVertex2f(552, 370); glVertex2f(right, 370);
    glColor4f(1, 0, 0, 0.25f); glVertex2f(right, 395); glVertex2f(552, 395);

    glVertex2f(552, 395); glVertex2f(right, 395);
    glColor4f(0.1f, 0, 0, 0.3f); glVertex2f(right, 420); glVertex2f(552, 420);
    glEnd();
    glDisable(GL_STENCIL_TEST);
}

void drawElapsedTime(TextFont& font, float textScale, unsigned positionMs) {
    glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
    glPushMatrix();
    glTranslatef(695, 383, -1); // in the middle of the progress bar
    glScalef(textScale * 1.4f, textScale * 1.4f, 1.0f);
    // Milliseconds are truncated to whole seconds: 61999 shows "01:01".
    font.text = formatClock(positionMs / 1000);
    font.render(1);
    glPopMatrix();
}

TrackList::TrackList(Player* shown) : player(shown) { font = openProgramFont(firstFaceSize, false); }

TrackList::~TrackList() { delete font; }

// Bumps fontRevision so that look() reports the new font, then picks a face size for the current
// area; returns that size, or -1 when no face loaded.
int TrackList::reloadFont() {
    delete font;
    font = openProgramFont(firstFaceSize, false);
    ++fontRevision;
    return chooseFaceSize();
}

int TrackList::chooseFaceSize() {
    // Returns -1 both when there is no TextFont object and when it holds no loaded face.
    if (!font || !font->font)
        return -1;
    if (!(listScale.y > 0.0f))
        return font->faceSize; // never drawn: keep the size the font was made with
    // The text fills five sixths of a row, rasterised at a size that suits the window.
    const float m = rowHeight * listScale.y * 5.0f / 6.0f;
    const int face = font->setFaceSize(m, false);
    if (face > 0)
        textScale = m / face / listScale.y;
    return face;
}

int TrackList::entryAt(float x, float y) const {
    if (player->listRevision != entriesSeen)
        return -1; // the entries changed since the rows were laid out: nothing is where it was
    int hit = -1;
    // Later rows win, so a point on the edge shared by two rows, where bounds are included, goes
    // to the lower row.
    for (int i = std::max(drawnFrom, 0); i < drawnTo && i < static_cast<int>(rowAreas.size()); ++i)
        if (contains(rowAreas[i], x, y))
            hit = i;
    return hit;
}

void TrackList::drawList(Vector4 area, Point2i origin, Point2i size, const MouseState& mouse) {
    // The order matters: drawRows and drawBars read the row rectangles and the textScale that
    // layout has just set.
    layout(area, origin, size, mouse);
    drawRows(area);
    drawBars(origin, size);
}

void TrackList::layout(Vector4 area, Point2i origin, Point2i size, const MouseState& mouse, bool holdFaceSize) {
    listArea = area;
    areaOrigin = origin;
    listScale = Vector2(area.z / listWidth, area.w / listHeight);
    // The face size follows only the pixel height. areaSize changes only when the size is
    // re-chosen, so a call with holdFaceSize leaves the change pending for the next call.
    if (size.y != areaSize.y && !holdFaceSize) {
        areaSize = size;
        chooseFaceSize();
    }

    // Hover: against the rows as the previous frame drew them.
    hoverRow = -1;
    // The mouse position plus the origin is compared with area in window pixels; pointer is then
    // in list units.
    const float x = static_cast<float>(mouse.x + origin.x);
    const float y = static_cast<float>(mouse.y + origin.y);
    if (x >= area.x && x <= area.x + area.z && y >= area.y && y <= area.y + area.w &&
        listScale.x > 0.0f && listScale.y > 0.0f) {
        pointer = Vector2((x - area.x) / listScale.x, (y - area.y) / listScale.y);
        hoverRow = entryAt(pointer.x, pointer.y);
    }

    // The rows from the selection's line down to the bottom of the box.
    const int n = static_cast<int>(player->playList.size());
    // On a new revision every rectangle is zeroed and the vector is resized to the new count; the
    // hover test above has already run against the old revision and got -1.
    if (player->listRevision != entriesSeen) {
        rowAreas.assign(static_cast<size_t>(n), Vector4());
        entriesSeen = player->listRevision;
    }
    const int selected = player->selected;
    // The selected row's top always lands at listHeight - rowHeight x selectedLine. Near the
    // start, for example selected 0 with selectedLine 3, firstTop drops by three rows and the
    // lines above stay empty.
    const int first = std::max(selected - selectedLine, 0);
    const float firstTop = listHeight + rowHeight * std::min(selected - selectedLine, 0);
    drawnFrom = first;
    drawnTo = first;
    for (int i = first; i < n && i < static_cast<int>(rowAreas.size()); ++i) {
        const float top = firstTop - rowHeight * (i - first);
        // A row whose top is at or above 0 but whose bottom is below 0 is still laid out and is
        // partly outside the box.
        if (top < 0.0f)
            break; // this row and all below it lie under the box
        rowAreas[i] = Vector4(20, top - rowHeight, listWidth, top);
        drawnTo = i + 1;
    }
}

ListLook TrackList::look() const {
    ListLook look;
    look.selected = player->selected;
    look.current = player->current;
    look.hoverRow = hoverRow;
    look.drawnFrom = drawnFrom;
    look.drawnTo = drawnTo;
    look.entriesRevision = player->listRevision;
    look.fontRevision = fontRevision;
    look.faceSize = font ? font->faceSize : -1;
    look.textScale = textScale;
    look.area = listArea;
    return look;
}

void TrackList::drawRows(Vector4 area) {
    glViewport(static_cast<int>(area.x), static_cast<int>(area.y), static_cast<int>(area.z),
               static_cast<int>(area.w));
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    beginOrtho2D(0, listWidth, 0, listHeight);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    // Depth writes stay off after this method returns, because the attribute bits pushed here do
    // not include the depth mask; drawBars, which drawList calls next, turns them back on.
    glDepthMask(GL_FALSE);

    const std::vector<PlayEntry>& entries = player->playList;
    const int selected = player->selected;
    for (int i = std::max(drawnFrom, 0); i < drawnTo && i < static_cast<int>(entries.size()); ++i) {
        const Vector4& row = rowAreas[i];
        const float top = row.w;
        // The highlight sits 2 units below the row rectangle; the selected row never gets one.
        if (i == hoverRow && i != selected) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glColor4f(1.0f, 0.1f, 0.0f, 0.17f);
            glBegin(GL_QUADS);
            glVertex2f(row.x, row.y - 2);
            glVertex2f(row.z, row.y - 2);
            glVertex2f(row.z, row.w - 2);
            glVertex2f(row.x, row.w - 2);
            glEnd();
            glDisable(GL_BLEND);
        }
        // The colour set for the current track is still in force when its label renders, so that
        // label draws pale red while the others draw pure red.
        if (i == player->current) {
            glColor4f(0.9f, 0.5f, 0.5f, 1.0f);
            glBegin(GL_TRIANGLES); // points at the label
            glVertex2f(0, top - 26);
            glVertex2f(0, top - 10);
            glVertex2f(15, top - 18);
            glEnd();
        } else {
            glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
        }
        if (font) {
            // The selected row's label is drawn a fifth larger than the others.
            const float scale = i == selected ? textScale * 1.2f : textScale;
            glPushMatrix();
            glTranslatef(20, top - 28, 0); // 4 units above the row's bottom
            glScalef(scale, scale, 1.0f);
            font->text = rowLabel(*entries[i].track);
            font->render(0);
            glPopMatrix();
        }
    }
    endOrtho2D();
    glPopAttrib();
}

void TrackList::drawBars(Point2i origin, Point2i size) {
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDepthMask(GL_FALSE);
    // Unlike drawRows' list area, this viewport spans the whole design space, so the bar
    // coordinates are 1920 x 1080 design units.
    glViewport(origin.x, origin.y, size.x, size.y);
    beginOrtho2D(0, designWidth, 0, designHeight);
    glLoadIdentity();
    SoundSystem& sound = *player->sound;
    drawVolumeBar(sound.getVolume());
    drawProgressBar(sound.getProgress());

    if (font)
        drawElapsedTime(*font, textScale, sound.getPositionMs());
    glDepthMask(GL_TRUE);
    endOrtho2D();
    glPopAttrib();
}

void TrackList::handleListClick(const MouseState& mouse) {
    if (!mouse.left)
        return;
    // Uses the origin, area and scale saved by the last layout, so a click is tested against the
    // rows as they were last drawn.
    const float x = static_cast<float>(mouse.x + areaOrigin.x);
    const float y = static_cast<float>(mouse.y + areaOrigin.y);
    if (!(x >= listArea.x && x <= listArea.x + listArea.z && y >= listArea.y &&
          y <= listArea.y + listArea.w) ||
        !(listScale.x > 0.0f && listScale.y > 0.0f))
        return;
    pointer = Vector2((x - listArea.x) / listScale.x, (y - listArea.y) / listScale.y);
    const int hit = entryAt(pointer.x, pointer.y);
    if (hit >= 0)
        player->select(hit); // a click selects; play or Return plays it
}
