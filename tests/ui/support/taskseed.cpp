/*
 * Starts and stops the engine for the interface's tests. startEngine blocks until the engine sends
 * a reload notice or the wait times out.
 */
#include "tests/ui/support/taskseed.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "bridge/expcallbackhandler.h"
#include "bridge/taskmgr.h"

namespace taskseed {

bool startEngine() {
    struct Loaded {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    // The state is shared with the callback, so a notice that arrives after the wait has timed out
    // and returned still finds it alive.
    auto loaded = std::make_shared<Loaded>();
    ExpCallBackHandler owner;
    TaskMgr::registerUICallbackWithHandler(owner, [loaded](const TaskMgrUIUpdate& update) {
        // Only updates whose op is 1 end the wait; all others are ignored.
        if (update.op != 1) {
            return;
        }
        std::lock_guard lock(loaded->mutex);
        loaded->done = true;
        loaded->changed.notify_all();
    });
    TaskMgr::globalInit();
    std::unique_lock lock(loaded->mutex);
    // The predicate also catches a notice that arrived before the wait began.
    return loaded->changed.wait_for(lock, std::chrono::seconds(30),
                                    [&loaded] { return loaded->done; });
}

void stopEngine() {
    TaskMgr::shutdown();
}

}  // namespace taskseed
