/*
 * Converts a shared item to and from its JSON object form. A share made through the field
 * constructor gets a fresh id from the platform's UUID source.
 */
#include "core/records/sharefile.h"

#include "platform/uuid.h"

#include <utility>

ShareFile::ShareFile(std::string name_, std::string uri_, std::string mime_, std::string thumb_,
                     bool isFolder_)
    : uid(platform::newUuid()),
      name(std::move(name_)),
      uri(std::move(uri_)),
      mime(std::move(mime_)),
      thumb(std::move(thumb_)),
      isFolder(isFolder_) {}

JsonValue ShareFile::toJson() const {
    JsonValue json = JsonValue::newObject();
    json.setString("uid", uid);
    json.setString("name", name);
    json.setString("uri", uri);
    json.setString("mime", mime);
    json.setString("thumb", thumb);
    json.setBool("isFolder", isFolder);
    return json;
}

// Members that are missing or of another kind become "" or false through JsonValue's readers, so a
// partial object clears the fields it lacks instead of leaving their earlier values.
void ShareFile::fromJson(const JsonValue& json) {
    uid = json.get("uid").toString();
    name = json.get("name").toString();
    uri = json.get("uri").toString();
    mime = json.get("mime").toString();
    thumb = json.get("thumb").toString();
    isFolder = json.get("isFolder").toBool();
}
