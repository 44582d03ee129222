#pragma once

#include <QString>
#include <functional>

#include "ui/kit/messagebox.h"

// The two kinds of message box the list models build.

// An error box: the text, and "OK" alone ("Cancel" has no action, so the
// stack shows no second button).
MessageBox errorBox(const QString& text);

// A question box: the question, "Yes" running `yes`, and "No" that only
// closes the box.
MessageBox questionBox(const QString& question, std::function<void()> yes);
