#include "render/TextFont.h"

#include "engine/HtmlLog.h"
#include "engine/Platform.h"
#include "render/DataFiles.h"
#include "render/TextEncoding.h"

#include <FTGL/ftgl.h>
#include <GL/gl.h>
#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

int TextFont::glyphTextureLimit = 1024;

namespace {

// Nonzero while FTGL works for a TextFont on this thread: the largest texture side its
// query of GL_MAX_TEXTURE_SIZE is answered with.
thread_local GLint ftglTextureLimit = 0;

// Marks the FTGL calls of one TextFont call.
class FtglCall {
public:
    explicit FtglCall(int faceSize) : saved(ftglTextureLimit) {
        if (TextFont::glyphTextureLimit <= 0)
            return;
        // Room for several of the face size's glyphs to a row.
        long long side = TextFont::glyphTextureLimit;
        while (side < 8LL * faceSize)
            side *= 2;
        ftglTextureLimit = GLint(std::min<long long>(side, INT_MAX));
    }
    ~FtglCall() { ftglTextureLimit = saved; }
    FtglCall(const FtglCall&) = delete;
    FtglCall& operator=(const FtglCall&) = delete;

private:
    GLint saved;
};

} // namespace

// The GL's own query, answered on as usual except for the texture size limit while FTGL
// works for a TextFont (FTGL asks it once per font, before its first glyph texture).
// The program's definition takes the place of the GL library's for every caller in the
// process that links the GL by name; Mesa's own code and anything reached through
// glXGetProcAddress call the GL's directly.
extern "C" void glGetIntegerv(GLenum name, GLint* values) {
    using Query = void (*)(GLenum, GLint*);
    static const Query glQuery = reinterpret_cast<Query>(dlsym(RTLD_NEXT, "glGetIntegerv"));
    if (!glQuery)
        return;
    glQuery(name, values);
    if (name == GL_MAX_TEXTURE_SIZE && values && ftglTextureLimit > 0 && *values > ftglTextureLimit)
        *values = ftglTextureLimit;
}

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
    // Read here and handed to FreeType from memory: only a regular file, and for a
    // relative path only one inside the working folder (a link that leaves is refused).
    // FreeType's own open would follow any link and block on a named pipe.
    std::FILE* file = nullptr;
    if (platformOpenDataFile(path, &file) != InsidePath::File)
        return;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    std::rewind(file);
    if (size <= 0 || size > largestFontFile) {
        std::fclose(file);
        return;
    }
    fontData.resize(static_cast<size_t>(size));
    const bool read = std::fread(fontData.data(), 1, fontData.size(), file) == fontData.size();
    std::fclose(file);
    if (!read) {
        fontData.clear();
        return;
    }
    font = new FTTextureFont(fontData.data(), fontData.size());
    // Any further call on a font whose file did not open crashes inside FTGL.
    if (font->Error() != 0) {
        delete font;
        font = nullptr;
        fontData.clear();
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

TextFont* openProgramFont(float faceSize, bool exact, FontOpening opening) {
    TextFont* font = new TextFont(DataFile::font);
    const bool opened = font->setFaceSize(faceSize, exact) != -1;
    if (opening == FontOpening::Logged) {
        if (opened)
            font->setDepth(1.0f);
        else
            logEntry(std::string("Error loading font: ") + DataFile::font, LogLevel::Error);
    }
    return font;
}

void TextFont::setDepth(float depth) {
    if (font)
        font->Depth(depth);
}

float TextFont::width() const {
    if (!font)
        return 0.0f;
    FtglCall call(faceSize);
    const std::vector<uint32_t> characters = decodeUtf8(text);
    if (characters.empty())
        return 0.0f;
    const std::wstring wide(characters.begin(), characters.end());
    return font->Advance(wide.c_str(), -1, FTPoint()) + letterSpacing * (characters.size() - 1);
}

void TextFont::render(int alignment) {
    if (!font)
        return;
    FtglCall call(faceSize);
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
