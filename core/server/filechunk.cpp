/*
 * Reads a fixed byte range of a descriptor it owns, one pread per call, retried only on
 * interruption.
 */
#include "core/server/filechunk.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>

FileChunk::FileChunk(int fd, int64_t offset, int64_t length)
    : m_fd(fd), m_offset(offset), m_length(length) {}

FileChunk::~FileChunk() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool FileChunk::read(int64_t position, char* buffer, size_t size, size_t& got) const {
    got = 0;
    if (m_fd < 0 || position < 0 || position >= m_length) {
        return false;
    }
    // Clamped to the chunk's end: with length 100, position 90 and size 4096, 10 bytes are asked.
    const size_t wanted =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), m_length - position));
    for (;;) {
        // pread leaves the descriptor's offset alone, so reads from several threads do not disturb
        // each other.
        const ssize_t n = ::pread(m_fd, buffer, wanted, static_cast<off_t>(m_offset + position));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the file ended before the chunk did.
        if (n <= 0) {
            return false;
        }
        got = static_cast<size_t>(n);
        return true;
    }
}
