#include "engine/mimetypes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MimeTypes, EveryExtensionOfTheTable) {
    struct Case {
        const char* extension;
        const char* mime;
    };
    const Case cases[] = {
        {"bmp", "image/bmp"},
        {"gif", "image/gif"},
        {"jpeg", "image/jpeg"},
        {"jpg", "image/jpeg"},
        {"png", "image/png"},
        {"tif", "image/tiff"},
        {"webp", "image/webp"},
        {"heic", "image/heic"},
        {"heif", "image/heif"},
        {"mp3", "audio/mpeg"},
        {"aac", "audio/aac"},
        {"wav", "audio/x-wav"},
        {"3gp", "video/3gpp"},
        {"flv", "video/x-flv"},
        {"mov", "video/quicktime"},
        {"qt", "video/quicktime"},
        {"mp4", "video/mp4"},
        {"webm", "video/webm"},
        {"mkv", "video/x-matroska"},
        {"avi", "video/x-msvideo"},
        {"hevc", "video/hevc"},
        {"txt", "text/plain"},
        {"htm", "text/html"},
        {"html", "text/html"},
        {"xml", "text/xml"},
        {"csv", "text/csv"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"exe", "application/x-msdownload"},
        {"pdf", "application/pdf"},
        {"ppt", "application/x-ppt"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"xls", "application/x-xls"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"apk", "application/vnd.android.package-archive"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mimeTypeForExtension(c.extension), c.mime) << c.extension;
    }
}

TEST(MimeTypes, CaseAndUnknownExtensions) {
    struct Case {
        std::string extension;
        std::string mime;
    };
    const Case cases[] = {
        {"JPG", "image/jpeg"},
        {"Png", "image/png"},
        {"3GP", "video/3gpp"},
        {"tiff", kDefaultMimeType},
        {"jpe", kDefaultMimeType},
        {"", kDefaultMimeType},
        {".jpg", kDefaultMimeType},
        {"jpg ", kDefaultMimeType},
        {"tar.gz", kDefaultMimeType},
        // Only ASCII letters change case; other bytes never match.
        {"p\xc3\x8eg", kDefaultMimeType},
        {std::string("png\0", 4), kDefaultMimeType},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mimeTypeForExtension(c.extension), c.mime) << c.extension;
    }
    EXPECT_STREQ(kDirectoryMimeType, "inode/directory");
    EXPECT_STREQ(kDefaultMimeType, "application/octet-stream");
}

TEST(MimeTypes, PathExtension) {
    struct Case {
        std::string path;
        std::string extension;
    };
    const Case cases[] = {
        {"/a/photo.PNG", "PNG"},
        {"photo.png", "png"},
        {"/a/archive.tar.gz", "gz"},
        {"/a.d/noext", ""},
        {"/a/.profile", ""},
        {"/a/trailing.", ""},
        {"/a/folder.app/", "app"},
        {"", ""},
        {"/", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathExtension(c.path), c.extension) << c.path;
    }
}

}  // namespace
