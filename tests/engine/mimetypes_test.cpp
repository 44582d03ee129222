/*
 * Checks the extension-to-type lookup and the path-extension helper. The checks cover which
 * extensions give an "image/" type, the ASCII-only case folding, the fallback to kDefaultMimeType
 * for unknown or malformed input, and which part of a path counts as its extension.
 */
#include "engine/mimetypes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Only images get thumbnails, chosen by the "image/" type: each image
// format a photo may come in has one, and nothing else does. Spellings of
// one format share its type.
TEST(MimeTypes, ImagesAndOnlyImagesHaveAnImageType) {
    struct Case {
        const char* extension;
        bool image;
    };
    const Case cases[] = {
        {"jpg", true},  {"jpeg", true}, {"png", true},  {"heic", true}, {"heif", true},
        {"gif", true},  {"webp", true}, {"bmp", true},  {"tif", true},  {"mp4", false},
        {"mov", false}, {"pdf", false}, {"txt", false}, {"zip", false},
    };
    for (const Case& c : cases) {
        // The call rfind("image/", 0) can only match at position 0, so it works as a prefix test:
        // "image/png" gives 0, while a "video/..." type gives npos.
        EXPECT_EQ(mimeTypeForExtension(c.extension).rfind("image/", 0) == 0, c.image)
            << c.extension;
    }
    EXPECT_EQ(mimeTypeForExtension("jpg"), mimeTypeForExtension("jpeg"));
    EXPECT_EQ(mimeTypeForExtension("htm"), mimeTypeForExtension("html"));
    EXPECT_EQ(mimeTypeForExtension("mov"), mimeTypeForExtension("qt"));
}

TEST(MimeTypes, CaseAndUnknownExtensions) {
    struct Case {
        // The extension is a std::string rather than a const char*, so the embedded-NUL case keeps
        // all four bytes instead of being cut to "png".
        std::string extension;
        std::string mime;
    };
    // The lookup matches exactly: no dot, space or compound suffix is stripped, and the unlisted
    // spellings "tiff" and "jpe" fall back to the default.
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
    // The extension is the text after the last dot of the last path component. A trailing slash is
    // ignored, a dot in a parent folder does not count, and a leading dot gives none.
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
