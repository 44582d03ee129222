#pragma once

#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

// The owner token of callback registrations. A registrant keeps its token
// alive for as long as it wants to be called; dropping the token is the
// only way to unregister.
struct CallBackHandler {
    struct P {};

    // A new token, made with its control block in one allocation.
    static std::shared_ptr<P> newToken() { return std::make_shared<P>(); }
};

// A locked list of callbacks of function-object type F, each held weakly
// through its owner's token. Invoking calls every live entry in order, with
// the lock held, and drops the entries whose owner is gone. A callback must
// therefore never add to or invoke the list that calls it: the lock is not
// recursive.
template <typename F>
class CallBackList {
public:
    struct Entry {
        std::weak_ptr<CallBackHandler::P> owner;
        F fn;
    };

    void add(const std::shared_ptr<CallBackHandler::P>& owner, const F& fn) {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(Entry{owner, fn});
    }

    void invoke() { invokeWithArgs(); }

    // Every callback gets the same values: the arguments are handed on as
    // read-only references, so a callback taking them by value gets a copy.
    template <typename... Args>
    void invokeWithArgs(const Args&... args) {
        std::lock_guard lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            // An entry whose token is gone is never called again.
            if (it->owner.expired()) {
                it = m_entries.erase(it);
                continue;
            }
            // Only standard exceptions are reported and survived; anything
            // else is a fault of the caller and goes on to the invoker.
            try {
                it->fn(args...);
            } catch (const std::exception& e) {
                std::cerr << "Callback execution failed: " << e.what() << std::endl;
            }
            ++it;
        }
    }

private:
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};
