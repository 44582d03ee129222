#pragma once

#include <QString>
#include <functional>

#include "ui/kit/messageicon.h"

class MessageBoxStack;

// Shows a box with the single button "OK" on `stack`: "Cancel" is named but
// has no action, so the kit leaves it out. `onOk` runs after the box is gone
// (nothing by default). Without a stack the box is dropped.
void appendOkBox(MessageBoxStack* stack, MessageIcon::Kind icon, const QString& title,
                 std::function<void()> onOk = {});
