/* Preloaded into the music disk by the soak: counts the frames the program shows by
 * wrapping SDL_GL_SwapBuffers, and keeps the count in an 8-byte file that is mapped
 * shared (MUSICDISK_FRAME_COUNTER names it), so the soak can read it at any time. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

static volatile uint64_t* counter;
static void (*realSwap)(void);

static void openCounter(void) {
    const char* path = getenv("MUSICDISK_FRAME_COUNTER");
    if (!path)
        return;
    int fd = open(path, O_RDWR | O_CREAT, 0644);
    if (fd < 0)
        return;
    if (ftruncate(fd, sizeof(uint64_t)) == 0) {
        void* p = mmap(NULL, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED)
            counter = (volatile uint64_t*)p;
    }
    close(fd);
}

void SDL_GL_SwapBuffers(void) {
    /* Only the main thread swaps, so the first call sets up without a race. */
    if (!realSwap) {
        realSwap = (void (*)(void))dlsym(RTLD_NEXT, "SDL_GL_SwapBuffers");
        openCounter();
    }
    if (realSwap)
        realSwap();
    if (counter)
        __atomic_add_fetch(counter, 1, __ATOMIC_RELAXED);
}
