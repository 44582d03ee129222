#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

// The role of a message-box button; it decides the button's colours.
namespace ButtonRole {
Q_NAMESPACE
QML_ELEMENT

enum Kind { None, Cancel, Destructive };
Q_ENUM_NS(Kind)

}  // namespace ButtonRole
