#pragma once

#include <string>

namespace platform {

// An exclusive lock on a data folder, held by at most one process: the
// running device. It is a lock on the file "instance.lock" in the folder, which
// the kernel drops when the holder ends in any way, so a crash leaves nothing
// that blocks the next start. Children the holder starts do not inherit it.
class InstanceLock {
public:
    enum class Result { Acquired, HeldElsewhere, Failed };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock on `folder` without waiting. Only a missing lock file is
    // created; an existing one is opened as it is. Failed (with lastErr) when
    // the folder or the file cannot be opened.
    Result acquire(const std::string& folder);
    // Gives the lock up; a later acquire by anyone can take it.
    void release();

    bool isHeld() const { return m_fd >= 0; }
    const std::string& lastErr() const { return m_lastErr; }

    static constexpr const char* kFileName = "instance.lock";

private:
    int m_fd = -1;
    std::string m_lastErr;
};

}  // namespace platform
