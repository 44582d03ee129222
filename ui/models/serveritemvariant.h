#pragma once

#include <QMetaType>

#include "bridge/serveritem.h"

// A device travels to its page as a QVariant holding the ServerItem: QML
// passes it on as it is and the device model takes it back.
Q_DECLARE_METATYPE(ServerItem)
