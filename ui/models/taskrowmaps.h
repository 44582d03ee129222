#pragma once

#include <QVariantMap>

struct TaskMgrFileItem;
struct TaskMgrTaskItem;

// The engine's row objects as QML reads them: one map per row, its keys
// named as the row object's fields ("uid", "fromMe", "name", ...).
QVariantMap taskItemMap(const TaskMgrTaskItem& item);
QVariantMap fileItemMap(const TaskMgrFileItem& item);
