/*
 * Turns engine task rows and file rows into QVariantMaps whose keys QML reads by name. Text that
 * may come from a peer (errors, file names, MIME types, file progress text) goes through the
 * showntext cutters; ids, dates, offsets, totals and URIs are converted whole.
 */
#include "ui/models/taskrowmaps.h"

#include <QString>

#include "bridge/taskmgrfileitem.h"
#include "bridge/taskmgrtaskitem.h"
#include "ui/models/showntext.h"

namespace {

// Plain UTF-8 conversion, with no cut and no marking of control characters.
QString text(const std::string& value) {
    return QString::fromStdString(value);
}

}  // namespace

QVariantMap taskItemMap(const TaskMgrTaskItem& item) {
    return {
        {QStringLiteral("uid"), text(item.uid)},
        {QStringLiteral("fromMe"), item.fromMe},
        // The peer's name comes cut already: the address after it stays whole.
        {QStringLiteral("name"), text(item.name)},
        {QStringLiteral("created"), text(item.created)},
        {QStringLiteral("status"), item.status},
        {QStringLiteral("progress"), item.progress},
        {QStringLiteral("progressDesc"), text(item.progressDesc)},
        {QStringLiteral("running"), item.running},
        {QStringLiteral("startable"), item.startable},
        {QStringLiteral("error"), shownMessage(item.error)},
        {QStringLiteral("saveRoot"), text(item.saveRoot)},
    };
}

// offset and total stay text rather than numbers, so QML gets them exactly as the engine wrote
// them.
QVariantMap fileItemMap(const TaskMgrFileItem& item) {
    return {
        {QStringLiteral("uid"), text(item.uid)},
        {QStringLiteral("tid"), text(item.tid)},
        {QStringLiteral("fromMe"), item.fromMe},
        {QStringLiteral("status"), item.status},
        {QStringLiteral("error"), shownMessage(item.error)},
        {QStringLiteral("offset"), text(item.offset)},
        {QStringLiteral("total"), text(item.total)},
        {QStringLiteral("name"), shownName(item.name)},
        {QStringLiteral("mime"), shownName(item.mime)},
        {QStringLiteral("progress"), item.progress},
        {QStringLiteral("progressDesc"), shownMessage(item.progressDesc)},
        {QStringLiteral("running"), item.running},
        {QStringLiteral("fileUri"), text(item.fileUri)},
    };
}
