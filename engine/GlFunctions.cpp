#include "engine/GlFunctions.h"

#include "engine/Application.h"

#include <SDL/SDL.h>

#include <cstdio>
#include <cstring>

namespace {

GlFunctions functions;
unsigned resolvedGeneration = 0; // 0: never looked up

// True for "GL_ARB_framebuffer_object" as a whole word of the extension string.
bool hasExtension(const char* all, const char* name) {
    const size_t length = std::strlen(name);
    for (const char* at = all; (at = std::strstr(at, name)) != nullptr; at += length)
        if ((at == all || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0'))
            return true;
    return false;
}

template <typename F>
bool lookUp(F& pointer, const char* name) {
    pointer = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
    return pointer != nullptr;
}

void resolve() {
    functions = GlFunctions();
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    int major = 0;
    if (!version || std::sscanf(version, "%d", &major) != 1)
        return; // no current context
    // glXGetProcAddress hands out pointers for anything: ask the context first.
    if (major < 3 && !(extensions && hasExtension(extensions, "GL_ARB_framebuffer_object")))
        return;
    bool ok = lookUp(functions.genFramebuffers, "glGenFramebuffers");
    ok = lookUp(functions.deleteFramebuffers, "glDeleteFramebuffers") && ok;
    ok = lookUp(functions.bindFramebuffer, "glBindFramebuffer") && ok;
    ok = lookUp(functions.framebufferTexture2D, "glFramebufferTexture2D") && ok;
    ok = lookUp(functions.checkFramebufferStatus, "glCheckFramebufferStatus") && ok;
    ok = lookUp(functions.generateMipmap, "glGenerateMipmap") && ok;
    ok = lookUp(functions.blitFramebuffer, "glBlitFramebuffer") && ok;
    if (!ok)
        functions = GlFunctions();
    functions.framebuffers = ok;
}

} // namespace

const GlFunctions& glFunctions() {
    // Generation 0 (no window opened through the application, as in some tests) is
    // looked up on every call: the test may have made its own context meanwhile.
    if (resolvedGeneration == 0 || resolvedGeneration != application.glGeneration) {
        resolve();
        resolvedGeneration = application.glGeneration;
    }
    return functions;
}
