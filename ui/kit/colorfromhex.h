#pragma once

#include <QColor>
#include <QStringView>

// The colour of a hexadecimal text such as "#02BAFF". One leading "#" is dropped,
// then the text is read as a hexadecimal number (leading white space and a 0x
// prefix allowed, reading stops at the first other character, overflow saturates)
// and its lowest 24 bits are red, green and blue. There is no three-digit
// shorthand and no alpha in the text; an unreadable text gives black.
QColor colorFromHex(QStringView text, double opacity = 1.0);
