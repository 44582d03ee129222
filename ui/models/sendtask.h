#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <memory>
#include <string>

#include "bridge/expmarlquinhttpclient.h"

class ExpServerInfo;
class ExpTransferTask;

// What sendTask gives back: the new task, or none and the reason.
struct SendResult {
    std::shared_ptr<ExpTransferTask> task;
    QString error;
};

// Offers `urls` (files and folders) to the device at `ip`:`port` whose record
// is `server` (its name, type and id go into the task, its password into
// the request): makes a new sent task with one file record per URL, stores
// it with its files in the store of sent tasks and posts it to the device
// (POST "/task/recv"). A task the store refuses is not offered (the store's
// error comes back); an offer the device does not answer with 200 comes back
// as "Remote error, return <status>. error: <text>", and the stored task
// goes again with its files' bookmarks. An empty list still makes and
// offers a task.
//
// Blocks for the store and the request (at most `timeLimitMs`, and for a
// large offer what the other device may take to read it over a slow link
// besides): call it on a work queue, never on the main thread. Each call
// uses its own store object and client. The error text is cut to what a box
// shows.
SendResult sendTask(const std::string& ip, int64_t port, const ExpServerInfo& server,
                    const QList<QUrl>& urls,
                    int32_t timeLimitMs = ExpMarlquinHttpClient::kRequestTimeLimitMs);

// The text by which a URL is recorded: a local file's percent-encoded file
// URL, byte for byte (whatever its names contain, UTF-8 or not), any other
// URL in its encoded form.
std::string fileUrlText(const QUrl& url);
