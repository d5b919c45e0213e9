#include "HeapHighWater.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#include <malloc.h>

// The program's allocations pass through here on their way to the C
// library's allocator, counting the bytes in use and the most there ever
// were. Resident memory would also count what the allocator keeps after a
// free, and how much that is depends on how the threads' allocations and
// frees happened to interleave.
//
// AddressSanitizer brings an allocator of its own; memory is not measured there.
#if !defined(__SANITIZE_ADDRESS__)

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<qint64> g_inUse {0};
std::atomic<qint64> g_highWater {0};

qint64 sizeOf(void* block)
{
    return block ? qint64(malloc_usable_size(block)) : 0;
}

void* taken(void* block)
{
    const qint64 size = sizeOf(block);
    const qint64 now = g_inUse.fetch_add(size) + size;
    qint64 high = g_highWater.load();
    while (now > high && !g_highWater.compare_exchange_weak(high, now)) { }
    return block;
}

void givenBack(void* block)
{
    g_inUse.fetch_sub(sizeOf(block));
}

} // namespace

extern "C" {

Q_DECL_EXPORT void* malloc(size_t size) noexcept
{
    return taken(__libc_malloc(size));
}

Q_DECL_EXPORT void* calloc(size_t count, size_t size) noexcept
{
    return taken(__libc_calloc(count, size));
}

Q_DECL_EXPORT void* realloc(void* block, size_t size) noexcept
{
    const qint64 before = sizeOf(block);
    void* moved = __libc_realloc(block, size);
    // A failed realloc leaves the block as it was; a realloc to nothing frees it.
    if (!moved && size != 0)
        return moved;
    g_inUse.fetch_sub(before);
    return taken(moved);
}

Q_DECL_EXPORT void* memalign(size_t alignment, size_t size) noexcept
{
    return taken(__libc_memalign(alignment, size));
}

Q_DECL_EXPORT void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    return memalign(alignment, size);
}

Q_DECL_EXPORT int posix_memalign(void** block, size_t alignment, size_t size) noexcept
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    *block = memalign(alignment, size);
    return *block || size == 0 ? 0 : ENOMEM;
}

Q_DECL_EXPORT void* valloc(size_t size) noexcept
{
    return taken(__libc_valloc(size));
}

Q_DECL_EXPORT void* pvalloc(size_t size) noexcept
{
    return taken(__libc_pvalloc(size));
}

Q_DECL_EXPORT void free(void* block) noexcept
{
    givenBack(block);
    __libc_free(block);
}

} // extern "C"

qint64 heapHighWaterKilobytes()
{
    return g_highWater.load() / 1024;
}

#else

qint64 heapHighWaterKilobytes()
{
    return -1;
}

#endif
