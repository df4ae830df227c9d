#pragma once
// OpenGL textures made from image files, and PixelImage, a decoded image that is only
// read pixel by pixel (button hit tests, the glyph table loader).
//
// A Texture decodes its file with SDL_image, copies it into the top-left corner of a
// power-of-two RGBA buffer (the rest transparent black) and uploads that. The decoded
// image is kept, so reupload() rebuilds the GL texture after the window's GL context was
// re-created without reading the file again. A file that cannot be decoded is logged and
// replaced by a 2 x 2 opaque white texture. Main thread only, with a current GL context.

#include "render/Math.h"

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Surface;

// Where the image lies inside the padded texture. v grows downwards through the image:
// an upright quad takes vMin at its top edge and vMax at its bottom edge.
struct TexCoords {
    float uMin = 0; // always 0
    float vMin = 0; // always 0
    float uMax = 0; // image width / padded width
    float vMax = 0; // image height / padded height
};

// Decodes a picture file: PNG (known by its signature) or TGA (known by its .tga
// name), the two kinds the program's data comes in. Null for anything else, for a path
// that is not a regular file or (relative) leads outside the working folder, and for a
// picture whose header claims a side above 16384 pixels or more data than the file
// holds. The caller frees the surface.
SDL_Surface* decodePicture(const std::string& path);

// A picture made ready for the GL thread by any thread: decoded, padded into the
// top-left corner of a power-of-two RGBA buffer (the rest transparent black) and, when
// asked, with its whole mipmap chain. Only the upload is left to the GL thread.
struct PreparedPicture {
    SDL_Surface* surface = nullptr; // the decoded picture; null when the file failed
    int paddedWidth = 0;
    int paddedHeight = 0;
    std::vector<std::vector<uint8_t>> levels; // RGBA texels: level 0 padded, then each half

    PreparedPicture() = default;
    ~PreparedPicture(); // frees a surface that no Texture took
    PreparedPicture(PreparedPicture&& other) noexcept;
    PreparedPicture& operator=(PreparedPicture&& other) noexcept;
    PreparedPicture(const PreparedPicture&) = delete;
    PreparedPicture& operator=(const PreparedPicture&) = delete;
};

// Decodes the file (decodePicture) and readies it for upload; safe on any thread:
// decodes are serialised, the padding and mipmap filtering run in parallel.
PreparedPicture preparePicture(const std::string& path, bool mipmap);
// Pads a decoded picture and builds the chain, as preparePicture does; false (levels
// empty) when the memory cannot be had.
bool prepareLevels(SDL_Surface* image, bool mipmap, PreparedPicture& out);
// The level below a w x h level of RGBA texels: each texel the rounded mean of the 2 x 2
// (or, once a side is 1, 2 x 1) texels above it, as GLU's chain builder makes it.
std::vector<uint8_t> halveLevel(const std::vector<uint8_t>& level, int w, int h);

// The smallest power of two not below size, found by doubling from 1 (1 for size <= 1).
int paddedDimension(int size);

class Texture {
public:
    SDL_Surface* surface = nullptr; // owned decoded image, kept for reupload; null for empty textures
    uint32_t glName = 0;            // GL texture name; 0 = none
    TexCoords texCoords;
    Vector2 paddedSize;             // padded width and height
    bool mipmapped = false;         // uploads build a full mipmap chain
    bool ownsGlName = false;        // release() deletes the GL name

    Texture() = default;
    // Loads the file; a file that fails leaves a 2 x 2 white texture.
    Texture(const std::string& fileName, bool mipmap, bool ownsGlName);
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Takes a prepared picture of fileName (its surface becomes this texture's kept
    // image) and uploads it; on a failed file, as load.
    bool adopt(const std::string& fileName, bool mipmap, PreparedPicture& picture);
    // Decodes and uploads; on failure logs "Error reading texture: <file>", becomes a
    // 2 x 2 white texture and returns false.
    bool load(const std::string& fileName, bool mipmap);
    // A new opaque white texture of the padded size of width x height: nearest
    // minification, clamped. Builds no mipmaps; an earlier GL name is not deleted.
    bool createEmpty(int width, int height);
    // Pads image into an RGBA buffer and uploads it (update false: a new GL name; update
    // true: the contents of the existing name are replaced). Per-surface alpha settings
    // of image are switched off for the copy, so its alpha values arrive unblended, and
    // restored afterwards. Leaves the texture bound.
    bool upload(SDL_Surface* image, TexCoords& coordsOut, bool update);
    // Uploads prepared texels (level 0 alone, or the whole chain when mipmapped) the way
    // upload does; image (or the kept one) gives the coordinates.
    bool uploadLevels(const PreparedPicture& picture, TexCoords& coordsOut, bool update,
                      const SDL_Surface* image = nullptr);
    // texCoords-style coordinates and paddedSize for a picture.
    void setGeometry(const SDL_Surface* image, TexCoords& coordsOut);
    // A fresh GL texture from the kept image; a texture without one is left as it is.
    void reupload();
    // Binds the texture if it has a GL name; otherwise the binding is left alone.
    void bind() const;
    // Frees the kept image; deletes the GL name only when it is owned. The last call
    // made on a texture.
    void release();
};

class PixelImage {
public:
    SDL_Surface* surface = nullptr; // owned; null until loaded

    PixelImage() = default;
    ~PixelImage() { free(); }
    PixelImage(const PixelImage&) = delete;
    PixelImage& operator=(const PixelImage&) = delete;

    bool load(const std::string& path); // true when an image was decoded
    int width() const;                  // 0 without an image
    int height() const;                 // 0 without an image
    // Raw pixel value at column x, row y (1 to 4 bytes per pixel, little-endian for 3;
    // 0 for other sizes). No bounds check: callers keep 0 <= x < width, 0 <= y < height.
    uint32_t getPixel(int x, int y) const;
    // The pixel value split by the image's own format into r, g, b, a, each 0..1.
    Vector4 getColor(uint32_t pixel) const;
    void free();
};
