#pragma once

#include "core/store/transfertaskdb.h"

#include <optional>
#include <string>

// Thumbnails of the image files of tasks: made by the sender before it
// serves an image and by the receiver when an image arrives, fetched by
// peers and shown next to the file.

// The side every thumbnail is scaled to.
inline constexpr double kThumbnailSide = 256;

// Thumbnails of files whose media type ends with "png" (case-sensitive) are
// PNG files; every other thumbnail is a JPEG file.
bool thumbnailIsPng(const std::string& mime);

// `<fid>_thumb.png` (when `mime` ends with "png", case-sensitive) or
// `<fid>_thumb.jpg` in the task's folder of the send store or the receive
// store. The store's root folder is made when missing; the task folder is
// not. None when the task or file id is not a well-formed id.
std::optional<std::string> thumbnailPath(const std::string& tid, TransferTaskDb::Direction side,
                                         const std::string& fid, const std::string& mime);

// The file URL of thumbnailPath; the file need not exist.
std::optional<std::string> thumbnailUrl(const std::string& tid, TransferTaskDb::Direction side,
                                        const std::string& fid, const std::string& mime);

// Writes the image at `sourcePath` scaled so that its longer side fits the
// maximum (smaller images are enlarged) to `thumbnailPath`, as PNG when that
// path ends with ".png", else as JPEG; the file is replaced whole. False for
// an unreadable or oversized image or a failed write.
bool writeThumbnail(const std::string& sourcePath, const std::string& thumbnailPath,
                    double maxWidth, double maxHeight);
// The same from a regular file the caller has open (and keeps).
bool writeThumbnail(int sourceFd, const std::string& thumbnailPath, double maxWidth,
                    double maxHeight);
