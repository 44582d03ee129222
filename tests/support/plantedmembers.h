#pragma once

#include "core/json/jsonvalue.h"

// What a hostile sender might plant in a task message (POST "/task/recv"):
// members only this device's own store may hold. None of it is the sender's
// to choose: where this device saves or reads, which way the task goes, the
// address it is reached at, the status of a file.
//
// Sets, in `task`, "root" "/etc", "from_me" 1 and "ip" "10.0.0.66", and in
// every entry of its "files" "root" "../../..", "uri" "file:///etc/passwd",
// "thumb" "file:///etc/shadow", "save_path" "/etc/cron.d/job", "status" 1
// and "offset" 99.
void plantLocalMembers(JsonValue& task);
