#pragma once

#include <QString>
#include <memory>
#include <string>

class ExpTransferFileList;
class ExpTransferTask;
class ServerItem;

// A task another device made for this device's share request, read from its
// answer, or the reason it was refused.
struct SharedTaskAnswer {
    std::shared_ptr<ExpTransferTask> task;
    std::shared_ptr<ExpTransferFileList> files;
    QString error;  // set when `task` is none
};

// Reads the answer of POST "/share/req" that `device` gave. The task is kept
// as one this device receives from the device that was asked, whatever the
// answer says of that: `from_me` 0; remote id, name and type from the
// device's record as it was checked when the page opened; the address, port
// and password by which the device was reached. An answer that claims to be
// another device's task, a task this device sends, or files of another task
// is refused, and so is one beyond an offer's bounds, with the text an offer
// gets (the answer's size and tokens are measured before it is parsed).
// Reading grows with the answer: call it on a work queue.
SharedTaskAnswer readShareAnswer(const std::string& answer, const ServerItem& device);

// The text of a refused answer.
inline constexpr const char* kUnfitShareAnswerError = QT_TRANSLATE_NOOP(
    "ShareAnswer", "The device answered with a task that does not fit the request.");
