#pragma once

#include <QCoreApplication>
#include <QEvent>

// Deletes the objects still waiting for deleteLater(). Qt Quick gives some of
// its own objects to deleteLater() as their items go (a Canvas its painted
// image); Qt Quick Test closes its last window and then ends the application
// without another turn of the event loop, so those objects would never be
// deleted. A Qt Quick Test set-up calls this at the end of its
// cleanupTestCase(), which runs after the last window has closed.
inline void deleteDeferredObjects() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
