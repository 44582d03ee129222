/*
 * Overwrites members of the task, and of each entry in its files array, with the fixed values the
 * header lists.
 */
#include "tests/support/plantedmembers.h"

void plantLocalMembers(JsonValue& task) {
    task.setString("root", "/etc");
    task.setInt("from_me", 1);
    task.setString("ip", "10.0.0.66");
    const JsonValue files = task.get("files");
    for (int32_t i = 0; i < files.length(); ++i) {
        JsonValue file = files.at(i);
        file.setString("root", "../../..");
        file.setString("uri", "file:///etc/passwd");
        file.setString("thumb", "file:///etc/shadow");
        file.setString("save_path", "/etc/cron.d/job");
        file.setInt("status", 1);
        file.setInt64("offset", 99);
    }
}
