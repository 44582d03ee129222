#include "platform/scaledimage.h"

#include "platform/atomicfile.h"
#include "platform/qtmainthread.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// The most memory one decoded source image may take: 64 million pixels.
// Larger images are refused by their declared size before any decoding, so
// a small file that claims enormous dimensions costs neither memory nor
// minutes of decompression; Qt enforces the same limit on whatever it
// allocates for images that declare no size up front.
constexpr int kDecodeLimitMb = 256;
constexpr int64_t kBytesPerPixel = 4;
constexpr int kJpegQuality = 80;
constexpr mode_t kThumbnailMode = 0600;

void setError(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Opens a regular file by its bytes, so any file name works, and never
// waits on a FIFO or a device.
bool openSource(const std::string& path, QFile& file, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        setError(error, std::string("open ") + path + ": " + std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        setError(error, path + " is not a regular file");
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        setError(error, "cannot read " + path);
        return false;
    }
    return true;
}

// The same for a file the caller opened (the descriptor stays the caller's).
bool openSource(int fd, QFile& file, std::string* error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        setError(error, "the source is not a regular file");
        return false;
    }
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0 || !file.open(own, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (own >= 0) {
            ::close(own);
        }
        setError(error, std::string("cannot read the source: ") + std::strerror(errno));
        return false;
    }
    // The copy shares the position of the caller's descriptor: read from the start.
    return file.seek(0);
}

// Scales the image read from `source` (named `sourcePath` in errors) into `targetPath`.
bool writeScaledSource(QFile& source, const std::string& sourcePath, const std::string& targetPath,
                       double maxWidth, double maxHeight, std::string* error) {
    static std::once_flag limitSet;
    std::call_once(limitSet, [] { QImageReader::setAllocationLimit(kDecodeLimitMb); });

    QImageReader reader(&source);
    const QSize declared = reader.size();
    if (declared.isValid() && int64_t{declared.width()} * declared.height() * kBytesPerPixel >
                                  int64_t{kDecodeLimitMb} * 1024 * 1024) {
        setError(error, sourcePath + " is too large to decode");
        return false;
    }
    if (declared.isValid() && !declared.isEmpty()) {
        const ImageSize fit =
            fitLongerSide(declared.width(), declared.height(), maxWidth, maxHeight);
        reader.setScaledSize(QSize(fit.width, fit.height));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        setError(error, "cannot decode " + sourcePath + ": " + reader.errorString().toStdString());
        return false;
    }

    // The declared size is the source's; without one the decoded image is.
    const QSize original = declared.isValid() && !declared.isEmpty() ? declared : image.size();
    const ImageSize fit = fitLongerSide(original.width(), original.height(), maxWidth, maxHeight);
    if (fit.width == 0) {
        setError(error, sourcePath + " has no pixels");
        return false;
    }
    if (image.width() != fit.width || image.height() != fit.height) {
        image =
            image.scaled(fit.width, fit.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    const bool png = endsWith(targetPath, ".png");
    QImageWriter writer(&buffer, png ? QByteArray("png") : QByteArray("jpeg"));
    if (!png) {
        writer.setQuality(kJpegQuality);
    }
    if (!writer.write(image) || encoded.isEmpty()) {
        setError(error, "cannot encode " + targetPath + ": " + writer.errorString().toStdString());
        return false;
    }
    return writeFileAtomically(
        targetPath, std::string_view(encoded.constData(), static_cast<size_t>(encoded.size())),
        kThumbnailMode, error);
}

}  // namespace

ImageSize fitLongerSide(int width, int height, double maxWidth, double maxHeight) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    double w = 0;
    double h = 0;
    if (width >= height) {
        w = maxWidth;
        h = maxWidth * height / width;
    } else {
        h = maxHeight;
        w = maxHeight * width / height;
    }
    auto side = [](double value) { return std::max(1, static_cast<int>(std::lround(value))); };
    return {side(w), side(h)};
}

bool writeScaledImage(const std::string& sourcePath, const std::string& targetPath, double maxWidth,
                      double maxHeight, std::string* error) {
    if (!imageCodeUsableHere(error)) {
        return false;
    }
    QFile source;
    return openSource(sourcePath, source, error) &&
           writeScaledSource(source, sourcePath, targetPath, maxWidth, maxHeight, error);
}

bool writeScaledImage(int sourceFd, const std::string& targetPath, double maxWidth,
                      double maxHeight, std::string* error) {
    if (!imageCodeUsableHere(error)) {
        return false;
    }
    QFile source;
    return openSource(sourceFd, source, error) &&
           writeScaledSource(source, "the source", targetPath, maxWidth, maxHeight, error);
}

}  // namespace platform
