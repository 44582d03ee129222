/*
 * Counts the entries being named, under one mutex: end wakes every waiter once the count drops to
 * zero, and waitWhileNaming blocks until then.
 */
#include "engine/foldernaming.h"

void FolderNaming::begin() {
    std::lock_guard lock(m_mutex);
    ++m_naming;
}

void FolderNaming::end() {
    std::lock_guard lock(m_mutex);
    if (--m_naming == 0) {
        m_noneNaming.notify_all();
    }
}

bool FolderNaming::waitWhileNaming() {
    std::unique_lock lock(m_mutex);
    if (m_naming == 0) {
        return false;
    }
    m_noneNaming.wait(lock, [this] { return m_naming == 0; });
    return true;
}
