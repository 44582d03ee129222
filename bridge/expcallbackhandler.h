#pragma once

#include "core/threading/callbacklist.h"

#include <memory>

// The owner of the interface's callback registrations (device-list changes,
// task-list notices). It is the only strong owner of its token; every
// registration made with it holds the token weakly, so a registration is
// called only while its handler holds that token.
//
// Not thread-safe by itself: the interface keeps one per model and uses it
// on that model's thread.
class ExpCallBackHandler {
public:
    ExpCallBackHandler() = default;
    ~ExpCallBackHandler() = default;
    ExpCallBackHandler(const ExpCallBackHandler&) = delete;
    ExpCallBackHandler& operator=(const ExpCallBackHandler&) = delete;

    // The token registrations hold weakly; null once closed.
    const std::shared_ptr<CallBackHandler::P>& p() const { return m_p; }

    // Drops the token now: every registration made with it is skipped from
    // now on and erased at its list's next invocation.
    void close() { m_p.reset(); }
    // Ends the registrations made so far (as close does) and takes a fresh
    // token for new ones.
    void renew() { m_p = CallBackHandler::newToken(); }
    bool isClosed() const { return m_p == nullptr; }

private:
    std::shared_ptr<CallBackHandler::P> m_p = CallBackHandler::newToken();
};
