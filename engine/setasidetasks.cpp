#include "engine/setasidetasks.h"

#include "core/store/transfertaskdb.h"
#include "engine/taskstore.h"
#include "engine/urlbookmarks.h"

namespace {

using Direction = TransferTaskDb::Direction;

}  // namespace

bool setAsideStoredTask(const TaskKey& key, std::string& error) {
    TransferTaskDb store = taskStoreOf(key);
    if (!store.setAsideTask(key.tid)) {
        error = store.lastErr();
        return false;
    }
    return true;
}

bool planRemoval(const TaskKey& key, LeftoverPlan& plan, std::string& error) {
    TransferTaskDb aside = taskStoreOf(key).setAsideStore();
    if (!leftoverPlacesOf(key, aside, plan, error)) {
        error = kRecordUnreadError + error;
        return false;
    }
    return true;
}

RemovalRest finishRemoval(const TaskKey& key, const LeftoverPlan& plan,
                          const std::function<bool()>& stopping) {
    LeftoverSweep swept = removeLeftovers(plan.places, stopping);
    RemovalRest rest{std::move(swept.stayed), ""};
    rest.stayed.insert(rest.stayed.end(), plan.unread.begin(), plan.unread.end());
    if (swept.interrupted) {
        return rest;
    }
    // Before the record: a sweep done again without them still finds the
    // files by the places the record names. A task of the same id stored
    // since keeps its own.
    TransferTaskDb store = taskStoreOf(key);
    if (!store.hasTask(key.tid)) {
        removeUrlBookmarks(key.tid, directionOf(key));
    }
    if (!store.removeSetAside(key.tid, kRemoveTimeLimitMs)) {
        rest.error = kRecordStayedError + store.lastErr();
    }
    return rest;
}

void finishInterruptedRemovals(const std::function<bool()>& stopping) {
    for (const Direction direction : {Direction::Receive, Direction::Send}) {
        TransferTaskDb store(direction);
        // Made now, so that a deletion later makes nothing new: a full disk
        // must not keep a task from being deleted.
        store.prepareSetAside();
        store.removeSetAsideLeftovers(kRemoveTimeLimitMs);
        for (const std::string& tid : store.setAsideTaskIds()) {
            if (stopping && stopping()) {
                return;
            }
            const TaskKey key{tid, direction == Direction::Send};
            LeftoverPlan plan;
            std::string unread;
            if (planRemoval(key, plan, unread)) {
                finishRemoval(key, plan, stopping);
            }
        }
    }
}
