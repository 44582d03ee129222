#pragma once

#include <QString>
#include <string_view>

// Texts that come from other devices or from file names, as a text item may
// show them: cut to the lengths of core/util/shorttext.h, with "…" where a
// cut was made, control and bidirectional formatting characters shown as
// stand-ins (core/util/visibletext.h) and bytes that are no UTF-8 as
// replacement marks. Cheap for a text of any size, so a cut can be made on the
// main thread; made on a work queue, it keeps a peer's megabytes from ever
// reaching the main thread.

// A device's or a file's name (UTF-8).
QString shownName(std::string_view name);
// An error text or another message (UTF-8).
QString shownMessage(std::string_view message);
// A message that is already a QString (one built around a peer's text).
QString shownMessage(const QString& message);
