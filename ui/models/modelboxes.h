#pragma once

#include <QString>
#include <functional>

#include "ui/kit/messagebox.h"
#include "ui/kit/messageicon.h"

class MessageBoxStack;

// The message boxes the models build.

// A box with the single button "OK" ("Cancel" is named but has no action,
// so the stack leaves it out); `onOk` runs after the box is gone.
MessageBox okBox(MessageIcon::Kind icon, const QString& title, std::function<void()> onOk = {});

// An error box: the text and "OK" alone.
MessageBox errorBox(const QString& text);

// A question box: the question, "Yes" running `yes`, and "No" that only
// closes the box.
MessageBox questionBox(const QString& question, std::function<void()> yes);

// Shows okBox on `stack`; without a stack the box is dropped.
void appendOkBox(MessageBoxStack* stack, MessageIcon::Kind icon, const QString& title,
                 std::function<void()> onOk = {});
