/*
 * Writes a two-colour image through Qt, and reads back whether Qt can decode a file, its size, and
 * its format as told by its first bytes rather than by its extension.
 */
#include "tests/support/testimages.h"

#include <QImage>
#include <QString>

#include <fstream>

bool writeTestImage(const std::string& path, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Integer halving: with width 5, columns 0 and 1 are red and columns 2 to 4 are blue.
            line[x] = x < width / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255);
        }
    }
    return image.save(QString::fromStdString(path));
}

namespace {

std::string formatByMagic(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string start(8, '\0');
    // A missing file or one shorter than eight bytes leaves the rest of start as zero bytes, which
    // matches neither check.
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    if (start == std::string("\x89PNG\r\n\x1a\n", 8)) {
        return "png";
    }
    if (start.compare(0, 3, "\xff\xd8\xff") == 0) {
        return "jpeg";
    }
    return "";
}

}  // namespace

TestImageInfo readTestImage(const std::string& path) {
    const QImage image(QString::fromStdString(path));
    TestImageInfo info;
    info.readable = !image.isNull();
    info.width = image.width();
    info.height = image.height();
    info.format = formatByMagic(path);
    return info;
}
