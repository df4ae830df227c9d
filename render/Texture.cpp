#include "render/Texture.h"

#include "engine/HtmlLog.h"
#include "engine/Platform.h"

#include <GL/gl.h>
#include <SDL/SDL.h>
#include <SDL/SDL_image.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// The largest picture side accepted: the largest texture side GL implementations
// commonly offer, so nothing bigger could be drawn anyway. A damaged header that claims
// more would have the decoder allocate gigabytes for a file of a few bytes.
constexpr unsigned long largestSide = 16384;

unsigned long bigEndian32(const unsigned char* p) {
    return static_cast<unsigned long>(p[0]) << 24 | static_cast<unsigned long>(p[1]) << 16 |
           static_cast<unsigned long>(p[2]) << 8 | p[3];
}

// A PNG whose header chunk gives a size within largestSide and whose chunks all fit in
// the file, ending in a whole end chunk. SDL_image's reader hands libpng zeros past the end of the file instead of an
// error, so a chunk length of up to 2 GB (a file cut short, a damaged length field)
// would make libpng checksum gigabytes of nothing, with the program's start on hold.
bool pngLooksWhole(std::FILE* file, long fileSize) {
    unsigned char head[24];
    if (std::fread(head, 1, 24, file) != 24 || std::memcmp(head + 12, "IHDR", 4) != 0)
        return false;
    const unsigned long width = bigEndian32(head + 16), height = bigEndian32(head + 20);
    if (width == 0 || height == 0 || width > largestSide || height > largestSide)
        return false;
    long at = 8;
    while (at + 8 <= fileSize) {
        if (std::fseek(file, at, SEEK_SET) != 0 || std::fread(head, 1, 8, file) != 8)
            return false;
        const unsigned long length = bigEndian32(head);
        if (at + 12 > fileSize || length > static_cast<unsigned long>(fileSize - at - 12))
            return false;
        if (std::memcmp(head + 4, "IEND", 4) == 0)
            return true;
        at += 12 + static_cast<long>(length);
    }
    // No whole end chunk: the decoder would read past the file's end, and SDL_image's
    // reader does not report that, so libpng would go on checksumming garbage lengths.
    return false;
}

// A TGA whose size is within largestSide and which, when stored uncompressed, holds
// at least the pixels its header promises.
bool tgaLooksWhole(std::FILE* file, long fileSize) {
    unsigned char head[18];
    if (std::fread(head, 1, 18, file) != 18)
        return false;
    const unsigned long width = head[12] | head[13] << 8, height = head[14] | head[15] << 8;
    if (width == 0 || height == 0 || width > largestSide || height > largestSide)
        return false;
    const int imageType = head[2];
    if (imageType >= 1 && imageType <= 3) {
        const unsigned long pixelBytes = (head[16] + 7u) / 8u;
        const unsigned long needed = 18ul + head[0] + width * height * pixelBytes;
        if (needed > static_cast<unsigned long>(fileSize))
            return false;
    }
    return true;
}

// SDL_image keeps its own start-up state unguarded: pictures are decoded one at a time,
// whichever thread asks.
std::mutex decodeLock;

bool hasTgaSuffix(const std::string& path) {
    if (path.size() < 4)
        return false;
    std::string suffix = path.substr(path.size() - 4);
    for (char& c : suffix)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return suffix == ".tga";
}

} // namespace

SDL_Surface* decodePicture(const std::string& path) {
    // Opened here, and decoded from this open file: only a regular file, and for a
    // relative path only one inside the working folder (a link that leaves is refused).
    // SDL_image's own open would follow any link and block on a named pipe.
    std::FILE* file = nullptr;
    if (platformOpenDataFile(path, &file) != InsidePath::File)
        return nullptr;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    std::rewind(file);
    static const unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    unsigned char signature[8] = {};
    const bool png = std::fread(signature, 1, 8, file) == 8 && std::memcmp(signature, pngSignature, 8) == 0;
    std::rewind(file);
    const bool tga = !png && hasTgaSuffix(path);
    const bool whole = size > 0 && (png ? pngLooksWhole(file, size) : tga && tgaLooksWhole(file, size));
    if (!whole || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(decodeLock);
    SDL_RWops* source = SDL_RWFromFP(file, 1); // closes the file with itself
    if (!source) {
        std::fclose(file);
        return nullptr;
    }
    SDL_Surface* image = png ? IMG_LoadPNG_RW(source) : IMG_LoadTGA_RW(source);
    SDL_RWclose(source);
    return image;
}

int paddedDimension(int size) {
    int padded = 1;
    while (padded < size)
        padded *= 2;
    return padded;
}

namespace {

// The padded level 0 and, with mipmap, the chain. image must be unlocked.
bool padAndFilter(SDL_Surface* image, bool mipmap, PreparedPicture& out) {
    const int paddedWidth = paddedDimension(image->w);
    const int paddedHeight = paddedDimension(image->h);
    out.paddedWidth = paddedWidth;
    out.paddedHeight = paddedHeight;
    out.levels.clear();
    try {
        out.levels.emplace_back(static_cast<size_t>(paddedWidth) * paddedHeight * 4, 0);
    } catch (const std::bad_alloc&) {
        out.levels.clear();
        return false;
    }
    std::vector<uint8_t>& top = out.levels.front();
    const SDL_PixelFormat* f = image->format;
    if (f->BytesPerPixel == 4 && f->Rmask == 0x000000FF && f->Gmask == 0x0000FF00 && f->Bmask == 0x00FF0000 &&
        f->Amask == 0xFF000000 && !(image->flags & SDL_RLEACCEL)) {
        // Already bytes R, G, B, A: the rows are copied as they are.
        const uint8_t* pixels = static_cast<const uint8_t*>(image->pixels);
        for (int y = 0; y < image->h; ++y)
            std::memcpy(&top[static_cast<size_t>(y) * paddedWidth * 4], pixels + static_cast<size_t>(y) * image->pitch,
                        static_cast<size_t>(image->w) * 4);
    } else {
        // Any other layout goes through SDL's converting blit into a surface over the
        // level's own memory (bytes R, G, B, A on a little-endian machine).
        SDL_Surface* padded = SDL_CreateRGBSurfaceFrom(top.data(), paddedWidth, paddedHeight, 32, paddedWidth * 4,
                                                       0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
        if (!padded) {
            out.levels.clear();
            return false;
        }
        // With per-surface alpha on, the blit would blend the image onto the
        // (transparent) buffer instead of copying its alpha channel; switch it off.
        const Uint32 savedFlags = image->flags & (SDL_SRCALPHA | SDL_RLEACCELOK);
        const Uint8 savedAlpha = image->format->alpha;
        if (savedFlags & SDL_SRCALPHA)
            SDL_SetAlpha(image, 0, 0);
        SDL_Rect area = {0, 0, static_cast<Uint16>(image->w), static_cast<Uint16>(image->h)};
        SDL_Rect at = {0, 0, 0, 0};
        SDL_BlitSurface(image, &area, padded, &at);
        if (savedFlags & SDL_SRCALPHA)
            SDL_SetAlpha(image, savedFlags, savedAlpha);
        SDL_FreeSurface(padded);
    }
    if (!mipmap)
        return true;
    try {
        for (int w = paddedWidth, h = paddedHeight; w > 1 || h > 1; w = std::max(w / 2, 1), h = std::max(h / 2, 1))
            out.levels.push_back(halveLevel(out.levels.back(), w, h));
    } catch (const std::bad_alloc&) {
        out.levels.clear();
        return false;
    }
    return true;
}

} // namespace

PreparedPicture::~PreparedPicture() {
    if (surface)
        SDL_FreeSurface(surface);
}

PreparedPicture::PreparedPicture(PreparedPicture&& other) noexcept
    : surface(other.surface), paddedWidth(other.paddedWidth), paddedHeight(other.paddedHeight),
      levels(std::move(other.levels)) {
    other.surface = nullptr;
}

PreparedPicture& PreparedPicture::operator=(PreparedPicture&& other) noexcept {
    if (this != &other) {
        if (surface)
            SDL_FreeSurface(surface);
        surface = other.surface;
        other.surface = nullptr;
        paddedWidth = other.paddedWidth;
        paddedHeight = other.paddedHeight;
        levels = std::move(other.levels);
    }
    return *this;
}

std::vector<uint8_t> halveLevel(const std::vector<uint8_t>& level, int w, int h) {
    const int nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
    std::vector<uint8_t> out(static_cast<size_t>(nw) * nh * 4);
    const size_t row = static_cast<size_t>(w) * 4;
    if (w > 1 && h > 1) {
        for (int y = 0; y < nh; ++y) {
            const uint8_t* a = &level[2 * y * row];
            const uint8_t* b = a + row;
            uint8_t* o = &out[static_cast<size_t>(y) * nw * 4];
            for (int x = 0; x < nw * 4; x += 4)
                for (int c = 0; c < 4; ++c)
                    o[x + c] = static_cast<uint8_t>((a[2 * x + c] + a[2 * x + 4 + c] + b[2 * x + c] + b[2 * x + 4 + c] + 2) / 4);
        }
    } else {
        // One side is 1: pairs along the other, truncated as GLU does.
        const int n = nw * nh;
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 4; ++c)
                out[4 * i + c] = static_cast<uint8_t>((level[8 * i + c] + level[8 * i + 4 + c]) / 2);
    }
    return out;
}

bool prepareLevels(SDL_Surface* image, bool mipmap, PreparedPicture& out) {
    return image && padAndFilter(image, mipmap, out);
}

PreparedPicture preparePicture(const std::string& path, bool mipmap) {
    PreparedPicture picture;
    picture.surface = decodePicture(path);
    if (picture.surface)
        padAndFilter(picture.surface, mipmap, picture);
    return picture;
}

Texture::Texture(const std::string& fileName, bool mipmap, bool ownsName) : mipmapped(mipmap), ownsGlName(ownsName) {
    load(fileName, mipmap); // a failed load has already made the white 2 x 2 texture
}

bool Texture::load(const std::string& fileName, bool mipmap) {
    PreparedPicture picture = preparePicture(fileName, mipmap);
    return adopt(fileName, mipmap, picture);
}

bool Texture::adopt(const std::string& fileName, bool mipmap, PreparedPicture& picture) {
    if (surface)
        SDL_FreeSurface(surface); // a second load replaces the kept image
    surface = picture.surface;
    picture.surface = nullptr;
    if (!surface) {
        logEntry("Error reading texture: " + fileName, LogLevel::Error);
        createEmpty(2, 2);
        return false;
    }
    mipmapped = mipmap;
    if (picture.levels.empty() || (mipmap && picture.levels.size() == 1 && picture.paddedWidth * picture.paddedHeight > 1))
        return upload(surface, texCoords, false); // not prepared as asked: the whole way here
    return uploadLevels(picture, texCoords, false);
}

bool Texture::upload(SDL_Surface* image, TexCoords& coordsOut, bool update) {
    if (!image)
        return false;
    // Coordinates and size are set before anything can fail.
    setGeometry(image, coordsOut);
    PreparedPicture levels;
    if (!prepareLevels(image, mipmapped, levels))
        return false; // nothing in GL is touched
    return uploadLevels(levels, coordsOut, update, image);
}

void Texture::setGeometry(const SDL_Surface* image, TexCoords& coordsOut) {
    const int paddedWidth = paddedDimension(image->w);
    const int paddedHeight = paddedDimension(image->h);
    coordsOut.uMin = 0.0f;
    coordsOut.vMin = 0.0f;
    coordsOut.uMax = static_cast<float>(image->w) / paddedWidth;
    coordsOut.vMax = static_cast<float>(image->h) / paddedHeight;
    paddedSize = Vector2(static_cast<float>(paddedWidth), static_cast<float>(paddedHeight));
}

bool Texture::uploadLevels(const PreparedPicture& picture, TexCoords& coordsOut, bool update, const SDL_Surface* image) {
    setGeometry(image ? image : surface, coordsOut);
    const int paddedWidth = picture.paddedWidth, paddedHeight = picture.paddedHeight;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4); // rows of 4-byte pixels, pitch = width x 4
    if (!update) {
        if (glName != 0)
            glDeleteTextures(1, &glName);
        glGenTextures(1, &glName);
        glBindTexture(GL_TEXTURE_2D, glName);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    } else {
        glBindTexture(GL_TEXTURE_2D, glName);
    }
    if (mipmapped || !update) {
        // The chain built on the CPU, level by level, as GLU would build it.
        int w = paddedWidth, h = paddedHeight;
        for (size_t level = 0; level < picture.levels.size(); ++level) {
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         picture.levels[level].data());
            w = std::max(w / 2, 1);
            h = std::max(h / 2, 1);
        }
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, paddedWidth, paddedHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                        picture.levels.front().data());
    }
    return true;
}

bool Texture::createEmpty(int width, int height) {
    const int paddedWidth = paddedDimension(width);
    const int paddedHeight = paddedDimension(height);
    texCoords.uMin = 0.0f;
    texCoords.vMin = 0.0f;
    texCoords.uMax = static_cast<float>(width) / paddedWidth;
    texCoords.vMax = static_cast<float>(height) / paddedHeight;

    std::vector<unsigned char> buffer;
    try {
        buffer.assign(static_cast<size_t>(paddedWidth) * paddedHeight * 4, 0xFF); // opaque white
    } catch (const std::bad_alloc&) {
        return false;
    }
    paddedSize = Vector2(static_cast<float>(paddedWidth), static_cast<float>(paddedHeight));
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, paddedWidth, paddedHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, buffer.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glName = name;
    return true;
}

void Texture::reupload() {
    if (surface)
        upload(surface, texCoords, false);
}

void Texture::bind() const {
    if (glName != 0)
        glBindTexture(GL_TEXTURE_2D, glName);
}

void Texture::release() {
    if (surface) {
        SDL_FreeSurface(surface);
        surface = nullptr;
    }
    if (ownsGlName && glName != 0) {
        glDeleteTextures(1, &glName);
        glName = 0;
    }
}

bool PixelImage::load(const std::string& path) {
    free();
    surface = decodePicture(path);
    return surface != nullptr;
}

int PixelImage::width() const { return surface ? surface->w : 0; }

int PixelImage::height() const { return surface ? surface->h : 0; }

uint32_t PixelImage::getPixel(int x, int y) const {
    if (!surface)
        return 0;
    const int bytesPerPixel = surface->format->BytesPerPixel;
    const Uint8* p = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * bytesPerPixel;
    switch (bytesPerPixel) {
    case 1: return *p;
    case 2: {
        Uint16 value;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
    case 3: return p[0] | p[1] << 8 | p[2] << 16;
    case 4: {
        Uint32 value;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
    default: return 0;
    }
}

Vector4 PixelImage::getColor(uint32_t pixel) const {
    if (!surface)
        return Vector4();
    Uint8 r = 0, g = 0, b = 0, a = 0;
    SDL_GetRGBA(pixel, surface->format, &r, &g, &b, &a);
    return Vector4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

void PixelImage::free() {
    if (surface) {
        SDL_FreeSurface(surface);
        surface = nullptr;
    }
}
