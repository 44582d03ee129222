#pragma once

#include <QList>
#include <QUrl>
#include <functional>

// Shares the chosen files and folders: each local URL, in order, becomes a
// stored share (its name and media type from the URL; an image also gets a
// thumbnail, which is why this runs off the main thread). `setLoading` gets
// true at once and false when all are done, on the main thread, just before
// `done` runs. Failures are not reported: a place that could not be shared
// is simply missing from the list afterwards. Call on the main thread.
void addShareFiles(std::function<void(bool loading)> setLoading, QList<QUrl> urls,
                   std::function<void()> done);
