#include "render/TextFont.h"

#include "render/TextEncoding.h"

#include <FTGL/ftgl.h>
#include <GL/gl.h>
#include <sys/stat.h>

#include <cmath>

namespace {

// FTGL's wide-string calls take one code point per wchar_t (32 bits here).
static_assert(sizeof(wchar_t) >= 4, "wchar_t must hold any code point");

float advanceOf(FTTextureFont* font, uint32_t codePoint) {
    const wchar_t one[2] = {static_cast<wchar_t>(codePoint), 0};
    return font->Advance(one, -1, FTPoint());
}

} // namespace

int snapFaceSize(float size) {
    static const int sizes[] = {8, 9, 10, 11, 12, 13, 14, 16, 18, 21, 24};
    int result = sizes[0];
    for (int candidate : sizes)
        if (candidate <= size)
            result = candidate;
    return result;
}

TextFont::TextFont(const std::string& path) {
    // FreeType opens the file with a blocking fopen: a named pipe in its place would
    // stall the program, so only a regular file is handed over.
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    font = new FTTextureFont(path.c_str());
    // Any further call on a font whose file did not open crashes inside FTGL.
    if (font->Error() != 0) {
        delete font;
        font = nullptr;
        return;
    }
    font->UseDisplayList(false);
}

TextFont::~TextFont() { delete font; }

int TextFont::setFaceSize(float size, bool exact) {
    if (!font)
        return -1;
    int result = exact ? static_cast<int>(std::trunc(size)) : snapFaceSize(size);
    if (result < 1)
        result = 1; // FTGL takes an unsigned size; 0 or less would wrap around
    faceSize = result;
    font->FaceSize(static_cast<unsigned int>(result), 72);
    return result;
}

void TextFont::setDepth(float depth) {
    if (font)
        font->Depth(depth);
}

float TextFont::width() const {
    if (!font)
        return 0.0f;
    const std::vector<uint32_t> characters = decodeUtf8(text);
    if (characters.empty())
        return 0.0f;
    const std::wstring wide(characters.begin(), characters.end());
    return font->Advance(wide.c_str(), -1, FTPoint()) + letterSpacing * (characters.size() - 1);
}

void TextFont::render(int alignment) {
    if (!font)
        return;
    if (alignment == 1 || alignment == 2) {
        const float w = width();
        glTranslatef(alignment == 1 ? -w * 0.5f : -w, 0.0f, 0.0f);
    }
    for (uint32_t c : decodeUtf8(text)) {
        const wchar_t one[2] = {static_cast<wchar_t>(c), 0};
        font->Render(one, -1, FTPoint(), FTPoint(), FTGL::RENDER_ALL);
        glTranslatef(advanceOf(font, c) + letterSpacing, 0.0f, 0.0f);
    }
}
