#pragma once

#include <cstddef>
#include <cstdint>

// A chunk of an open file that an answer sends while it reads it: the first
// bytes leave at once instead of after the whole chunk (megabytes) was read
// into memory. Owns the descriptor; may be read from any thread.
class FileChunk {
public:
    // Takes `fd`; the chunk is the `length` bytes from `offset` on.
    FileChunk(int fd, int64_t offset, int64_t length);
    ~FileChunk();
    FileChunk(const FileChunk&) = delete;
    FileChunk& operator=(const FileChunk&) = delete;

    int64_t length() const { return m_length; }

    // Reads bytes at `position` within the chunk into `buffer` (at most
    // `size`, and never past the chunk's end) and sets `got`. False on a read
    // error and when the file now ends before the chunk does: the answer had
    // promised those bytes, so it must not end quietly with fewer.
    bool read(int64_t position, char* buffer, size_t size, size_t& got) const;

private:
    int m_fd;
    int64_t m_offset;
    int64_t m_length;
};
