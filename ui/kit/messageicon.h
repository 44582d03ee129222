#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

// The icon of a message box. QML reads the cases as MessageIcon.Info and so on.
namespace MessageIcon {
Q_NAMESPACE
QML_ELEMENT

enum Kind { Info, Warning, Error, Question };
Q_ENUM_NS(Kind)

}  // namespace MessageIcon
