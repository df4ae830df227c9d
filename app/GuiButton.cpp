/*
 * Loads a button's three face textures and a decoded copy of its normal image. It draws the
 * current state's face as a blended quad and answers pixel hit tests against that copy. loadFaces
 * releases the old faces first, so it can be called again on a live button. When the hover or
 * pressed face is missing, draw falls back to the normal face.
 */
#include "app/GuiButton.h"

#include "engine/HtmlLog.h"

#include <GL/gl.h>

#include <exception>

GuiButton::GuiButton(const std::string& stem, const Vector4& r) : rect(r) { loadFaces(stem); }

void GuiButton::loadFaces(const std::string& stem) {
    release();
    const std::string normalFile = stem + ".png";
    try {
        // A file that cannot be read leaves the 2 x 2 white texture and its error entry.
        faces[0] = new Texture(normalFile, true, true);
        if (hitImage.load(normalFile)) {
            // Only an exact 0 is replaced; any other given size stretches the image to fit.
            if (rect.z == 0.0f)
                rect.z = static_cast<float>(hitImage.width());
            if (rect.w == 0.0f)
                rect.w = static_cast<float>(hitImage.height());
        } else {
            // Nothing to take the size from and nothing to test against: the button keeps
            // the size it was given (none for the player's buttons) and takes no clicks.
            logEntry("Button image could not be decoded, the button takes no clicks: " + normalFile,
                     LogLevel::Error);
        }
    } catch (const std::exception&) {
        // Whatever was built of the normal face is replaced by a 16 x 16 empty texture. Freeing
        // hitImage makes hitTest answer false from then on.
        delete faces[0];
        faces[0] = new Texture();
        faces[0]->ownsGlName = true;
        faces[0]->createEmpty(16, 16);
        hitImage.free();
        logEntry("Created empty texture for GuiButton", LogLevel::Application);
    }
    try {
        faces[1] = new Texture(stem + "-hover.png", true, true);
    } catch (const std::exception&) {
        faces[1] = nullptr;
    }
    try {
        faces[2] = new Texture(stem + "-pressed.png", true, true);
    } catch (const std::exception&) {
        faces[2] = nullptr;
    }
    // Active shares the pressed texture. release and reupload touch only entries 0..2, so this
    // texture is never freed or uploaded twice.
    faces[3] = faces[2];
    state = restState = ButtonState::Normal;
}

bool GuiButton::contains(float x, float y) const {
    return rect.x <= x && x <= rect.x + rect.z && rect.y <= y && y <= rect.y + rect.w;
}

bool GuiButton::hitTest(int x, int y) const {
    const int width = hitImage.width(), height = hitImage.height();
    if (width == 0 || height == 0)
        return false;
    // Images are stored top row first while design y grows upwards.
    const float columnF = static_cast<float>(x) - rect.x;
    // Example: with height 40 and rect.y 100, y = 140 gives row 0 (the top), y = 130 gives row 10,
    // and y = 100 gives row 40, which is refused below.
    const float rowF = static_cast<float>(height) - (static_cast<float>(y) - rect.y);
    if (!(columnF > -1.0f && rowF > -1.0f) || columnF >= width || rowF >= height)
        return false; // also keeps NaN and huge values away from the conversion below
    const int column = static_cast<int>(columnF), row = static_cast<int>(rowF);
    if (column < 0 || row < 0)
        return false;
    return hitImage.getColor(hitImage.getPixel(column, row)).w > 0.0f;
}

void GuiButton::draw() const {
    if (state == ButtonState::Hidden)
        return;
    // Hidden has already returned above, so the index here is 0..3.
    const Texture* t = faces[static_cast<int>(state)];
    if (!t)
        t = faces[0];
    if (!t)
        return;
    t->bind();
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The quad writes no depth values, so it leaves the depth buffer as it was; depth writes are
    // turned back on at the end.
    glDepthMask(GL_FALSE);
    const TexCoords& c = t->texCoords;
    const float left = rect.x, bottom = rect.y, right = rect.x + rect.z, top = rect.y + rect.w;
    glBegin(GL_QUADS);
    // The bottom vertices take vMax and the top ones vMin, which turns the top-row-first image
    // upright in y-up design space.
    glTexCoord2f(c.uMin, c.vMax); glVertex2f(left, bottom);
    glTexCoord2f(c.uMax, c.vMax); glVertex2f(right, bottom);
    glTexCoord2f(c.uMax, c.vMin); glVertex2f(right, top);
    glTexCoord2f(c.uMin, c.vMin); glVertex2f(left, top);
    glEnd();
    glDepthMask(GL_TRUE);
}

void GuiButton::setState(ButtonState s) {
    state = s;
    if (s == ButtonState::Normal || s == ButtonState::Active)
        restState = s;
}

void GuiButton::reupload() {
    for (int i = 0; i < 3; ++i)
        if (faces[i])
            faces[i]->reupload();
}

void GuiButton::release() {
    for (int i = 0; i < 3; ++i) {
        if (faces[i]) {
            faces[i]->release();
            delete faces[i];
            faces[i] = nullptr;
        }
    }
    // The alias is cleared, not deleted, because its texture was already freed as faces[2].
    faces[3] = nullptr;
    hitImage.free();
}
