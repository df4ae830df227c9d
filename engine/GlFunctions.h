#pragma once
// OpenGL entry points beyond the 1.1 set that the system library exports: framebuffer
// objects and mipmap generation. They are looked up through SDL for the context that is
// current and looked up again whenever the application's GL generation changes (a new
// context after a mode switch). Main thread only.
//
// Everything here is optional: `framebuffers` is false on a context without GL 3.0 or
// ARB_framebuffer_object, and callers then keep to the 1.1 paths.

#include <GL/gl.h>

struct GlFunctions {
    bool framebuffers = false; // every pointer below is set
    void (*genFramebuffers)(GLsizei, GLuint*) = nullptr;
    void (*deleteFramebuffers)(GLsizei, const GLuint*) = nullptr;
    void (*bindFramebuffer)(GLenum, GLuint) = nullptr;
    void (*framebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint) = nullptr;
    GLenum (*checkFramebufferStatus)(GLenum) = nullptr;
    void (*generateMipmap)(GLenum) = nullptr;
    void (*blitFramebuffer)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum) = nullptr;
};

// The entry points of the current context.
const GlFunctions& glFunctions();
