#include "render/AboutPanel.h"

#include "engine/GlHelpers.h"
#include "engine/HtmlLog.h"
#include "render/DataFiles.h"
#include "render/DesignSpace.h"
#include "render/TextEncoding.h"
#include "render/TextFont.h"

#include <GL/gl.h>

#include <algorithm>

namespace {

const size_t maxLineCharacters = 1023; // longer lines continue as further lines
const float faceSize = 50.0f;
// Body line i has its baseline 65 i units below the first one's, at y = 936 - 65 i. A line
// whose baseline lies this far below the screen's bottom edge (y = 0) leaves no mark, its
// shadow and the tallest glyph included: the lines after it are not drawn at all, so a
// long about file costs no more per frame than a screenful.
const float lineSpacing = 65.0f;
const float firstBaseline = 936.0f;
const float inkAboveBaseline = 300.0f;

} // namespace

AboutPanel::AboutPanel() : AboutPanel(DataFile::about) {}

AboutPanel::AboutPanel(const std::string& aboutFile) {
    font = openProgramFont(faceSize, true);

    bool ok = false;
    const std::string contents = readTextFile(aboutFile, ok);
    if (ok) {
        lines = splitLines(contents, maxLineCharacters);
        if (lines.empty())
            lines.push_back("ABOUT"); // an empty file: the panel still has its title
    } else {
        lines.push_back("ABOUT");
        logEntry("Error loading about file: " + aboutFile, LogLevel::Error);
    }
}

AboutPanel::~AboutPanel() { destroy(); }

void AboutPanel::startFadeIn() {
    fadingIn = true;
    fadingOut = false;
}

void AboutPanel::startFadeOut() {
    fadingIn = false;
    fadingOut = true;
}

void AboutPanel::update(double dt) {
    if (fadingIn) {
        alpha += static_cast<float>(dt / 1000.0);
        if (alpha >= 1.0f) {
            alpha = 1.0f;
            fadingIn = false;
            shown = true;
        }
    } else if (fadingOut) {
        alpha -= static_cast<float>(dt / 1000.0);
        if (alpha <= 0.0f) {
            alpha = 0.0f;
            fadingOut = false;
            shown = false;
        }
    }
}

void AboutPanel::reloadFont() {
    delete font;
    font = openProgramFont(faceSize, true, FontOpening::Quiet);
}

void AboutPanel::drawLine(const std::string& line) {
    if (!font)
        return;
    glColor4f(1.0f, 0.0f, 0.0f, alpha);
    glPushMatrix();
    font->text = line;
    font->render(1);
    glPopMatrix();

    // The shadow goes on after, and over, the text.
    glColor4f(1.0f, 0.0f, 0.0f, alpha * 0.2f);
    glPushMatrix();
    glTranslatef(6.0f, -6.0f, 0.0f);
    font->render(1);
    glPopMatrix();
}

void AboutPanel::draw() {
    if (!(alpha > 0.0f) || lines.empty())
        return;
    beginOrtho2D(0, designWidth, 0, designHeight);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDepthMask(GL_FALSE);
    glPushMatrix(); // the panel's translations do not leak into what is drawn after it

    glColor4f(0.0f, 0.0f, 0.0f, alpha * 0.75f);
    glBegin(GL_QUADS); // 44 units in from every edge
    glVertex2f(44.0f, 44.0f);
    glVertex2f(1876.0f, 44.0f);
    glVertex2f(1876.0f, 1036.0f);
    glVertex2f(44.0f, 1036.0f);
    glEnd();

    glTranslatef(960.0f, 946.0f, -1.0f); // horizontal middle, 134 below the top
    glPushMatrix();
    glScalef(1.5f, 1.5f, 1.0f);
    drawLine(lines[0]);
    glPopMatrix();

    glTranslatef(0.0f, -10.0f, 0.0f);
    const size_t end = 1 + bodyLinesShown();
    for (size_t i = 1; i < end; ++i) { // body line i has its baseline at y = 936 - 65 i
        glPushMatrix();
        glTranslatef(0.0f, -lineSpacing * static_cast<float>(i), 0.0f);
        drawLine(lines[i]);
        glPopMatrix();
    }

    glPopMatrix();
    glDepthMask(GL_TRUE);
    endOrtho2D();
}

size_t AboutPanel::bodyLinesShown() const {
    const size_t lastReaching = static_cast<size_t>((firstBaseline + inkAboveBaseline) / lineSpacing);
    return lines.size() > 1 ? std::min(lines.size() - 1, lastReaching) : 0;
}

void AboutPanel::destroy() {
    delete font;
    font = nullptr;
    lines.clear();
}
