#include "app/Scroller.h"

#include "render/DataFiles.h"
#include "render/TextEncoding.h"

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

const Vector3 litColour(0.95f, 0.1f, 0.0f);
const Vector3 darkColour(0.35f, 0.05f, 0.05f);
const float homeDepth = -0.65f; // every update moves the rest plane here from -1
const double msPerColumn = 40.0; // one text pixel column every 40 ms: 25 per second

} // namespace

void Dot::step(double dt) {
    elapsed += dt;
    const float t = static_cast<float>(elapsed / 1000.0);
    colour = targetColour;
    const float s = std::sin(t);
    spin.z = (std::fabs(position.x) + std::fabs(position.y)) * s * 0.125f * 0.2f; // previous position
    position.x = std::sin(t + 2.0f * position.y) * 0.1f + home.x;
    position.y = home.y;
    const float d = std::sqrt(position.x * position.x + position.y * position.y);
    position.z = home.z - 0.2f * d - 0.05f * (s + 1.0f) + 0.05f * std::sin(5.0f * t + position.y) +
                 0.1f * std::sin(2.0f * position.x);

    // The quad turns about the world z axis through the origin, centre included: dots far
    // from the middle swing furthest.
    const float hw = size.x * 0.5f, hh = size.y * 0.5f;
    const float offsets[4][2] = {{-hw, -hh}, {-hw, hh}, {hw, hh}, {hw, -hh}};
    const float c = std::cos(spin.z), sn = std::sin(spin.z);
    for (int n = 0; n < 4; ++n) {
        const float x = position.x + offsets[n][0];
        const float y = position.y + offsets[n][1];
        corners[n] = Vector3(x * c - y * sn, x * sn + y * c, position.z);
    }
}

void DotWorker::run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake->wait(lock, [this] { return !scroller->running || busy(); });
        if (!scroller->running)
            return;
        const uint64_t stepFrame = requestedFrame;
        const double stepDt = dt;
        lock.unlock();
        // The dots of [first, last) are this worker's until finishedFrame is written.
        if (int stall = stallMs.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(stall));
        Dot* dots = scroller->dots.data();
        for (int i = first; i < last; ++i)
            dots[i].step(stepDt);
        lock.lock();
        finishedFrame = stepFrame;
        done.notify_one();
    }
}

Scroller::Scroller() : Scroller(DataFile::particle) {}

Scroller::Scroller(const char* spriteFile) {
    blanks.assign(slots, ' ');
    if (spriteFile) {
        sprite.load(spriteFile, false); // a missing file leaves the white 2 x 2 texture
        findInk();
    }

    dotCount = columns * rows;
    dots.resize(dotCount);
    shown.resize(dotCount);
    drawList.resize(dotCount);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            Dot& d = dot(c, r);
            // 1/336 is half a column: the columns sit centred in -1..1 before scaling to 12 wide.
            d.home.x = ((static_cast<float>(c) / columns) * 2.0f - 1.0f + 0.0029761905f) * 6.0f + 0.1f;
            d.home.y = (static_cast<float>(r) / rows) * 2.0f - 1.0f;
            const int i = r * columns + c;
            drawList[i].column = c;
            drawList[i].row = r;
            shown[i].colour = d.colour;
            shown[i].z = d.position.z;
        }

    running = true;
    for (int g = 0; g < workerCount; ++g) {
        DotWorker& w = workers[g];
        w.scroller = this;
        w.first = g * dotCount / workerCount;
        w.last = (g + 1) * dotCount / workerCount;
        w.index = g;
        w.wake = &wake;
        threads[g] = std::thread(&DotWorker::run, &w);
    }
}

Scroller::~Scroller() {
    {
        // Every worker sees running go false under its own mutex, whether it is waiting
        // or still stepping: none can miss the broadcast.
        std::unique_lock<std::mutex> locks[workerCount];
        for (int g = 0; g < workerCount; ++g)
            locks[g] = std::unique_lock<std::mutex>(workers[g].mutex);
        running = false;
    }
    wake.notify_all();
    for (std::thread& t : threads)
        if (t.joinable())
            t.join();
    font.release();
    sprite.release();
}

void Scroller::setText(const std::string& str, bool replace, bool noLeadingBlanks) {
    if (replace)
        text.clear();
    else if (!text.empty())
        text.resize(std::min(text.size(), static_cast<size_t>(scrollColumn / 8 + slots))); // up to the screen's end

    // Every line break shows as one blank, whichever system wrote the text: a carriage
    // return before a line feed goes, and a lone one (old Macintosh files) is a break too.
    std::string oneLine;
    const std::string latin1 = toLatin1(str);
    oneLine.reserve(latin1.size());
    for (size_t i = 0; i < latin1.size(); ++i) {
        if (latin1[i] == '\r' && i + 1 < latin1.size() && latin1[i + 1] == '\n')
            continue;
        oneLine += latin1[i] == '\n' || latin1[i] == '\r' ? ' ' : latin1[i];
    }
    pendingText = noLeadingBlanks ? oneLine + blanks : blanks + oneLine + blanks;
    text += pendingText;
    textColumns = static_cast<int>(text.size()) * 8;
}

std::string Scroller::getPendingText() const { return latin1ToUtf8(pendingText); }

void Scroller::update(double dt) {
    lastDt = dt;
    elapsed += dt;
    scrollPos = static_cast<float>(elapsed / msPerColumn);
    if (textColumns - 176 < scrollPos) { // the last 22 characters are on screen
        text = pendingText;
        elapsed = 0.0;
        scrollPos = 0.0f;
        textColumns = static_cast<int>(text.size()) * 8;
    }
    mapText();
    stepDots(dt);

    // The dots move little from one frame to the next, so last frame's order is nearly
    // right: an insertion sort finishes it in about one pass.
    for (DrawEntry& entry : drawList)
        entry.z = shown[entry.row * columns + entry.column].z;
    for (size_t k = 1; k < drawList.size(); ++k) {
        const DrawEntry entry = drawList[k];
        size_t j = k;
        for (; j > 0 && drawList[j - 1].z > entry.z; --j) // farthest (most negative z) first
            drawList[j] = drawList[j - 1];
        drawList[j] = entry;
    }
}

void Scroller::mapText() {
    std::memset(lit, 0, sizeof lit);
    scrollColumn = static_cast<int>(scrollPos);
    const size_t firstChar = static_cast<size_t>(scrollColumn / 8);
    const int shift = scrollColumn % 8;
    for (int j = 0; j < slots; ++j) {
        // Past the end of the text (no text set yet) everything is blank.
        const size_t at = firstChar + j;
        const int code = at < text.size() ? static_cast<unsigned char>(text[at]) : ' ';
        const int fromK = j == 0 ? shift : 0;
        const int toK = j == slots - 1 ? shift : 8;
        for (int g = 0; g < 8; ++g) {
            const uint8_t bits = font.rowBits(code, g);
            if (!bits)
                continue;
            for (int k = fromK; k < toK; ++k)
                lit[8 * j - shift + k][7 - g] = (bits >> (7 - k)) & 1;
        }
    }
}

void Scroller::stepDots(double dt) {
    ++frame;
    // A worker that is idle now stays idle until it is asked again, and only this thread
    // asks: the dots of idle workers can be written without holding any lock.
    bool idle[workerCount];
    for (int g = 0; g < workerCount; ++g) {
        std::lock_guard<std::mutex> guard(workers[g].mutex);
        idle[g] = !workers[g].busy();
    }
    for (int g = 0; g < workerCount; ++g) {
        if (!idle[g])
            continue; // still stepping an earlier frame: its dots are not ours to touch
        for (int i = workers[g].first; i < workers[g].last; ++i) {
            Dot& d = dots[i];
            d.home.z = homeDepth;
            d.targetColour = lit[i % columns][i / columns] ? litColour : darkColour;
        }
    }
    {
        std::unique_lock<std::mutex> locks[workerCount];
        for (int g = 0; g < workerCount; ++g)
            locks[g] = std::unique_lock<std::mutex>(workers[g].mutex);
        for (int g = 0; g < workerCount; ++g) {
            DotWorker& w = workers[g];
            w.owedDt += dt; // a busy worker makes up the time at its next step
            if (!idle[g])
                continue;
            w.dt = w.owedDt;
            w.owedDt = 0.0;
            w.requestedFrame = frame;
        }
    }
    // Workers wait on their request, not on the signal itself, so a broadcast after the
    // locks are gone loses nothing and wakes no one into a held mutex.
    wake.notify_all();

    const auto limit = std::chrono::duration<double, std::milli>(stepWait);
    for (DotWorker& w : workers) {
        std::unique_lock<std::mutex> lock(w.mutex);
        if (!w.done.wait_for(lock, limit, [&w] { return !w.busy(); }))
            continue; // overran: its range is drawn as it last finished
        for (int i = w.first; i < w.last; ++i) {
            const Dot& d = dots[i];
            DotImage& image = shown[i];
            std::copy(d.corners, d.corners + 4, image.corners);
            image.colour = d.colour;
            image.z = d.position.z;
        }
    }
}

void Scroller::findInk() {
    ink = Vector4(0.0f, 0.0f, 1.0f, 1.0f);
    if (sprite.glName == 0 || sprite.mipmapped)
        return; // a minified mipmap reads wider than its texels: keep the whole quad
    sprite.bind();
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    if (w <= 0 || h <= 0)
        return;
    std::vector<uint8_t> texels(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    int x0 = w, x1 = -1, y0 = h, y1 = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* t = &texels[(static_cast<size_t>(y) * w + x) * 4];
            if (t[0] | t[1] | t[2] | t[3]) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    if (x1 < 0)
        return; // transparent throughout: whole quads, which draw nothing
    // Bilinear filtering reads the two texels either side of a sample, wrapping round the
    // edges: a sample more than one texel away from the inked ones reads nothing. One
    // texel more on each side keeps the cut clear of rounding.
    if (x0 >= 2 && x1 <= w - 3) {
        ink.x = static_cast<float>(x0 - 1) / w;
        ink.z = static_cast<float>(x1 + 2) / w;
    }
    if (y0 >= 2 && y1 <= h - 3) {
        ink.y = static_cast<float>(y0 - 1) / h;
        ink.w = static_cast<float>(y1 + 2) / h;
    }
}

void Scroller::draw(const Vector4& rect) {
    glViewport(static_cast<int>(rect.x), static_cast<int>(rect.y), static_cast<int>(rect.z),
               static_cast<int>(rect.w));
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    Frustum frustum;
    frustum.set(-1.6f, 1.6f, 0.9f, -0.9f, 0.5f, 50.0f);
    Matrix4 projection = frustum.projection;
    projection.transpose(); // GL takes column order
    glLoadMatrixf(projection.m);

    glMatrixMode(GL_MODELVIEW);
    if (sprite.glName != 0) {
        glEnable(GL_TEXTURE_2D);
        sprite.bind();
    } else {
        glDisable(GL_TEXTURE_2D); // no sprite at all: plain squares
    }
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glLoadIdentity();
    glDepthMask(GL_FALSE);
    // Every dot lies inside the depth range and writes no depth, so against a cleared
    // depth buffer the test passes everywhere: off, the renderer skips reading it.
    const GLboolean depthTest = glIsEnabled(GL_DEPTH_TEST);
    glDisable(GL_DEPTH_TEST);

    // Each quad cut down to the sprite's ink (its corners: LL, UL, UR, LR take texture
    // coordinates (0, 1), (0, 0), (1, 0), (1, 1)); quads wholly beyond one side of the
    // view are left out. Neither changes a pixel: what is cut or left out draws nothing.
    const float sideX = 1.6f / 0.5f * 1.01f, sideY = 0.9f / 0.5f * 1.01f; // frustum slopes, with room
    batch.clear();
    for (const DrawEntry& entry : drawList) {
        const DotImage& d = shown[entry.row * columns + entry.column];
        const Vector3& ul = d.corners[1];
        const Vector3 across = d.corners[2] - ul; // s from 0 to 1
        const Vector3 down = d.corners[0] - ul;   // t from 0 to 1
        const float st[4][2] = {{ink.x, ink.w}, {ink.x, ink.y}, {ink.z, ink.y}, {ink.z, ink.w}};
        Vector3 corner[4];
        int right = 0, left = 0, above = 0, below = 0;
        for (int n = 0; n < 4; ++n) {
            corner[n] = ul + across * st[n][0] + down * st[n][1];
            const float depth = -corner[n].z;
            if (depth <= 0.0f)
                continue; // at or behind the eye: the sides say nothing, the quad stays
            right += corner[n].x > sideX * depth;
            left += corner[n].x < -sideX * depth;
            above += corner[n].y > sideY * depth;
            below += corner[n].y < -sideY * depth;
        }
        if (right == 4 || left == 4 || above == 4 || below == 4)
            continue;
        for (int n = 0; n < 4; ++n)
            batch.insert(batch.end(), {st[n][0], st[n][1], d.colour.x, d.colour.y, d.colour.z, corner[n].x,
                                       corner[n].y, corner[n].z});
    }
    if (!batch.empty()) {
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
        glInterleavedArrays(GL_T2F_C3F_V3F, 0, batch.data());
        glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(batch.size() / 8));
        glPopClientAttrib();
    }
    if (!drawList.empty()) { // the current colour as the last dot left it
        const DotImage& last = shown[drawList.back().row * columns + drawList.back().column];
        glColor3f(last.colour.x, last.colour.y, last.colour.z);
    }

    if (depthTest)
        glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}
