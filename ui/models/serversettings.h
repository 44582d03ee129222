#pragma once

#include <QString>

class MainModel;

// Saves what the System Settings form holds as this device's own record:
// the name (this computer's name when empty; not trimmed), the password
// (empty clears it) and the port read from `portText`
// (formchecks::settingsPortFromText). When the port differs from the stored
// one, the core service is stopped and started again on `mainModel` once
// the record is saved (on the main thread's next turn). False when the
// record could not be written.
bool applyServerSettings(const QString& name, const QString& portText, const QString& password,
                         MainModel* mainModel);
