#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

// One thread per connection, so that a slow peer only ever holds its own:
// the number of threads is bounded by the connections a server admits.
// Threads that ended are joined when the next one starts and by joinAll().
class ConnectionThreads {
public:
    ConnectionThreads() = default;
    ~ConnectionThreads();
    ConnectionThreads(const ConnectionThreads&) = delete;
    ConnectionThreads& operator=(const ConnectionThreads&) = delete;

    // Runs `body` on a new thread; false when the system has no thread to give.
    bool start(std::function<void()> body);
    // Returns once every thread started so far has ended.
    void joinAll();

private:
    struct Worker {
        std::thread thread;
        bool finished = false;
    };

    // Takes the threads that ended out of the list, to be joined by the caller.
    std::list<Worker> takeFinished();

    std::mutex m_mutex;
    std::list<Worker> m_workers;
};
