/*
 * Turns a message box's set actions into a button row whose presses pop the box before running the
 * action.
 */
#include "ui/kit/messageboxbutton.h"

namespace {

MessageBoxButton makeButton(const QString& title, ButtonRole::Kind role,
                            const std::function<void()>& pop,
                            const std::function<void()>& boxAction) {
    return MessageBoxButton{QUuid::createUuid(), title, role, [pop, boxAction] {
                                // Copies: pop() destroys the box that held these.
                                pop();
                                boxAction();
                            }};
}

}  // namespace

std::vector<MessageBoxButton> makeMessageBoxButtons(const MessageBox& box,
                                                    const std::function<void()>& pop) {
    std::vector<MessageBoxButton> buttons;
    // Adding the secondary button first puts the cancel button on the left; a box with neither
    // action gets an empty row.
    if (box.secondaryAction) {
        buttons.push_back(
            makeButton(box.secondaryBtn, ButtonRole::Cancel, pop, box.secondaryAction));
    }
    if (box.primaryAction) {
        buttons.push_back(makeButton(box.primaryBtn, ButtonRole::None, pop, box.primaryAction));
    }
    return buttons;
}
