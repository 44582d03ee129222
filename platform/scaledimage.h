#pragma once

#include <string>

// Thumbnails: the one service of the platform layer that decodes and encodes
// images. It lives in its own library (marlquin_platform_image) because it
// needs Qt's image classes, which the rest of the platform layer, the core
// and the engine do not link.
namespace platform {

struct ImageSize {
    int width = 0;
    int height = 0;

    bool operator==(const ImageSize&) const = default;
};

// The size of a `width` x `height` image scaled so that its longer side
// becomes the maximum of that side and the aspect ratio stays: smaller
// images are enlarged. Each side is rounded and at least 1 pixel; an image
// without area gives {0, 0}.
ImageSize fitLongerSide(int width, int height, double maxWidth, double maxHeight);

// Reads the image file at `sourcePath` (any format the image plugins read),
// scales it with fitLongerSide and writes it to `targetPath` as PNG when the
// path ends with ".png", else as JPEG at quality 80. The file is replaced
// atomically. Decoding is refused beyond a fixed memory limit, so an image
// that claims enormous dimensions fails instead of exhausting memory. Off
// the main thread it fails until Qt's image code may run there
// (imageCodeUsableHere of qtmainthread.h).
// False, with the reason in `error` when given, if any step fails.
bool writeScaledImage(const std::string& sourcePath, const std::string& targetPath, double maxWidth,
                      double maxHeight, std::string* error = nullptr);
// The same from a regular file the caller has open, read from its start;
// the descriptor stays open and the caller's.
bool writeScaledImage(int sourceFd, const std::string& targetPath, double maxWidth,
                      double maxHeight, std::string* error = nullptr);

}  // namespace platform
