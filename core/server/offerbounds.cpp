/*
 * Checks a task offered to this device in two stages against the peerlimits bounds: the raw body
 * before it is parsed, then the parsed task and its files. Each check returns the message of the
 * first bound exceeded, or null.
 */
#include "core/server/offerbounds.h"

#include "core/server/peerbodies.h"
#include "core/server/peerlimits.h"

namespace offerbounds {

const char* textProblem(std::string_view text) {
    using namespace peerlimits;
    // The byte bound short-circuits first; the token count stops just past kMaxLargeBodyTokens, so
    // a huge body is not scanned to its end.
    if (text.size() > kMaxBodyBytes ||
        peerbodies::countJsonTokens(text, kMaxLargeBodyTokens) > kMaxLargeBodyTokens) {
        return kTooLarge;
    }
    return nullptr;
}

const char* taskProblem(const TransferTask& task, const std::vector<TransferFile>& files) {
    using namespace peerlimits;
    if (files.size() > kMaxOfferFiles) {
        return "Too many files in one task.";
    }
    // These four task fields share one byte bound and one message.
    for (const std::string* text :
         {&task.pwd, &task.remote_uid, &task.remote_name, &task.remote_type}) {
        if (text->size() > kMaxOfferTextBytes) {
            return "Task text too long.";
        }
    }
    for (const TransferFile& file : files) {
        if (file.file_name.size() > kMaxFileNameBytes) {
            return "File name too long.";
        }
        // Share ids and MIME types of the files fall under the same text bound and message as the
        // task's fields.
        if (file.shareid.size() > kMaxOfferTextBytes || file.mime.size() > kMaxOfferTextBytes) {
            return "Task text too long.";
        }
    }
    return nullptr;
}

}  // namespace offerbounds
