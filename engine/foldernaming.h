#pragma once

#include <condition_variable>
#include <mutex>

// The entries of one received folder that are recorded done but do not have
// their name yet. The folder is complete only once each of them is named, so
// a job that finds it complete waits for them before it reports: "done"
// never reaches either side while a file of the folder still has its
// temporary name. A move takes moments, and the waiting job has nothing
// else left to do for the folder.
class FolderNaming {
public:
    // Before an entry is recorded done.
    void begin();
    // After the entry got its name, or its move failed (and that was
    // recorded).
    void end();
    // Returns once no entry is being named; true when it had to wait, so the
    // folder's state read before may be out of date. Never call it between
    // begin and end.
    bool waitWhileNaming();

private:
    std::mutex m_mutex;
    std::condition_variable m_noneNaming;
    int m_naming = 0;
};
