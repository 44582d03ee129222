/*
 * Builds, serializes and reads one file entry of a transfer task, and derives its percentage done
 * and relative path. Two readers keep peer input apart from local state. fromPeerJson takes only
 * the six members that toPeerJson writes. fromJson also restores the status, error, offset and
 * paths saved locally. progress() keeps the offset * 100 product from overflowing int64.
 */
#include "core/records/transferfile.h"

#include "core/util/pathutil.h"
#include "platform/uuid.h"

#include <algorithm>
#include <limits>
#include <utility>

TransferFile::TransferFile(std::string tid_, std::string root_, std::string uri_,
                           std::string thumb_, std::string file_name_, std::string mime_,
                           int64_t total_)
    : uid(platform::newUuid()),
      tid(std::move(tid_)),
      root(std::move(root_)),
      uri(std::move(uri_)),
      thumb(std::move(thumb_)),
      file_name(std::move(file_name_)),
      mime(std::move(mime_)),
      total(total_) {}

// The form leaves out root, uri, thumb, save_path and status, so these stay on the device that set
// them.
JsonValue TransferFile::toPeerJson() const {
    JsonValue json = JsonValue::newObject();
    json.setString("uid", uid);
    json.setString("tid", tid);
    json.setString("shareid", shareid);
    json.setInt64("total", total);
    json.setString("file_name", file_name);
    json.setString("mime", mime);
    return json;
}

void TransferFile::fromJson(const JsonValue& json) {
    uid = json.get("uid").toString();
    tid = json.get("tid").toString();
    shareid = json.get("shareid").toString();
    // A missing "status" reads as 0, which is kRunning. st.remote and st.desc are not read and
    // keep their values.
    st.status = json.get("status").toInt();
    st.error = json.get("error").toString();
    root = json.get("root").toString();
    uri = json.get("uri").toString();
    thumb = json.get("thumb").toString();
    st.offset = json.get("offset").toInt64();
    total = json.get("total").toInt64();
    save_path = json.get("save_path").toString();
    file_name = json.get("file_name").toString();
    mime = json.get("mime").toString();
}

void TransferFile::fromPeerJson(const JsonValue& json) {
    uid = json.get("uid").toString();
    tid = json.get("tid").toString();
    shareid = json.get("shareid").toString();
    total = json.get("total").toInt64();
    file_name = json.get("file_name").toString();
    mime = json.get("mime").toString();
}

int64_t TransferFile::progress() const {
    if (st.status != TransferFileStatus::kRunning) {
        return 100;
    }
    // A file of unknown or zero size would divide by zero, so it reports 99 until its status
    // changes.
    if (total < 1) {
        return 99;
    }
    // kLimit is 92233720368547758. Offsets within it are multiplied exactly: offset 500 of total
    // 2000 gives 50000 / 2000 = 25.
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 100;
    if (st.offset > kLimit || st.offset < -kLimit) {
        // Offsets come from peers: one this large would overflow offset * 100.
        const long double percent = static_cast<long double>(st.offset) * 100 / total;
        // The clamp keeps the cast back to int64 defined for any quotient outside its range.
        return static_cast<int64_t>(std::clamp<long double>(
            percent, static_cast<long double>(std::numeric_limits<int64_t>::min()),
            static_cast<long double>(std::numeric_limits<int64_t>::max())));
    }
    return st.offset * 100 / total;
}

std::string TransferFile::relPath() const {
    // Only the file name is encoded; root is joined as it stands.
    const std::string name = pathutil::encodeFileNameWin(file_name);
    if (root.empty()) {
        return name;
    }
    return root + "/" + name;
}
