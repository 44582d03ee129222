#pragma once

#include "core/json/jsonvalue.h"

#include <string>

// A file or folder this device offers for download.
struct ShareFile {
    std::string uid;
    std::string name;
    std::string uri;
    std::string mime;
    std::string thumb;
    bool isFolder = false;

    ShareFile() = default;
    // A new share with a fresh id.
    ShareFile(std::string name_, std::string uri_, std::string mime_, std::string thumb_,
              bool isFolder_);

    // Members "uid", "name", "uri", "mime", "thumb", "isFolder".
    JsonValue toJson() const;
    // Overwrites every field from `json`.
    void fromJson(const JsonValue& json);

    bool operator==(const ShareFile&) const = default;
};
