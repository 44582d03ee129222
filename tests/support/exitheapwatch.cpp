#include "tests/support/exitheapwatch.h"

#ifdef MARLQUIN_EXIT_HEAP_WATCH_OFF

void armExitHeapWatch() {}

#else

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The start of a block holds what is most often written through a stale
// pointer: reference counts, the object's vtable, list links.
constexpr size_t kWatchedBytes = 64;
// A write through a stale pointer comes soon after the delete in a
// destructor chain; older blocks go back to malloc.
constexpr int kHeldBlocks = 256;
constexpr unsigned char kPattern = 0xA5;

struct HeldBlock {
    void* block = nullptr;
    size_t watched = 0;
};

std::atomic<bool> g_armed{false};
// A spin lock: a mutex could allocate, and threads may still end meanwhile.
std::atomic_flag g_busy = ATOMIC_FLAG_INIT;
HeldBlock g_held[kHeldBlocks];
int g_next = 0;

class BusyGuard {
public:
    BusyGuard() {
        while (g_busy.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~BusyGuard() { g_busy.clear(std::memory_order_release); }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
};

bool untouched(const HeldBlock& held) {
    const auto* bytes = static_cast<const unsigned char*>(held.block);
    return std::all_of(bytes, bytes + held.watched, [](unsigned char b) { return b == kPattern; });
}

// Under the guard.
void checkHeldBlocks() {
    for (const HeldBlock& held : g_held) {
        if (held.block != nullptr && !untouched(held)) {
            static constexpr char kMessage[] =
                "exit heap watch: a block freed while the process ended was written afterwards\n";
            [[maybe_unused]] const ssize_t written =
                ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
            ::_exit(kExitHeapWatchStatus);
        }
    }
}

void* allocate(size_t size) {
    if (g_armed.load(std::memory_order_acquire)) {
        BusyGuard guard;
        checkHeldBlocks();
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void release(void* block) {
    if (block == nullptr) {
        return;
    }
    if (!g_armed.load(std::memory_order_acquire)) {
        std::free(block);
        return;
    }
    BusyGuard guard;
    checkHeldBlocks();
    HeldBlock& slot = g_held[g_next];
    g_next = (g_next + 1) % kHeldBlocks;
    std::free(slot.block);
    slot.watched = std::min(malloc_usable_size(block), kWatchedBytes);
    std::memset(block, kPattern, slot.watched);
    slot.block = block;
}

}  // namespace

void armExitHeapWatch() {
    g_armed.store(true, std::memory_order_release);
}

void* operator new(size_t size) {
    return allocate(size);
}

void* operator new[](size_t size) {
    return allocate(size);
}

void operator delete(void* block) noexcept {
    release(block);
}

void operator delete[](void* block) noexcept {
    release(block);
}

void operator delete(void* block, size_t) noexcept {
    release(block);
}

void operator delete[](void* block, size_t) noexcept {
    release(block);
}

#endif
