/*
 * Tests the thumbnail scaler: the size arithmetic of fitLongerSide, and writeScaledImage end to
 * end on real files in a temporary folder. Source images come from writeTestImage, and the results
 * are checked through readTestImage and QImage for format, size, orientation and permissions.
 * Failure cases run under finishesWithin, so a call that hangs fails one case and not the whole
 * run. The last test builds a small PNG by hand, with zlib and its own chunk CRCs, whose header
 * promises far more pixels than a thumbnail needs.
 */
#include "platform/scaledimage.h"

#include "tests/support/finisheswithin.h"
#include "tests/support/tempdir.h"
#include "tests/support/testimages.h"

#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Qt's fromStdString reads the bytes as UTF-8 before they reach Qt's file APIs.
QString qpath(const std::string& path) {
    return QString::fromStdString(path);
}

const std::string kPngMagic("\x89PNG\r\n\x1a\n", 8);

TEST(FitLongerSide, LongerSideBecomesTheMaximum) {
    struct Case {
        int width;
        int height;
        platform::ImageSize fit;
    };
    // The ratio is kept and a fractional side comes out one higher, not truncated: 1000x999 gives
    // 256x256 (999*256/1000 = 255.7), and 3x1000 gives 1x256 (0.77). Smaller images are enlarged,
    // so 100x100 becomes 256x256, and a zero or negative side yields 0x0.
    const Case cases[] = {
        {1000, 500, {256, 128}}, {500, 1000, {128, 256}}, {100, 100, {256, 256}},
        {256, 256, {256, 256}},  {1000, 999, {256, 256}}, {3, 1000, {1, 256}},
        {1000, 1, {256, 1}},     {0, 10, {0, 0}},         {10, -1, {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::fitLongerSide(c.width, c.height, 256, 256), c.fit)
            << c.width << "x" << c.height;
    }
}

TEST(WriteScaledImage, ScalesEverySourceFormatAndEncodesByTargetName) {
    struct Case {
        const char* sourceName;
        int width;
        int height;
        const char* targetName;
        int thumbWidth;
        int thumbHeight;
    };
    // The thumbnail sizes follow fitLongerSide with a 256x256 box: 6000x4000 gives a height of
    // 4000*256/6000 = 170.7, written as 171.
    const Case cases[] = {
        {"wide.png", 1000, 500, "t_thumb.png", 256, 128},
        {"tall.jpg", 500, 1000, "t_thumb.jpg", 128, 256},
        {"small.bmp", 100, 100, "t_thumb.png", 256, 256},
        {"scan.tif", 400, 800, "t_thumb.png", 128, 256},
        {"web.webp", 640, 320, "t_thumb.jpg", 256, 128},
        // A large camera photo is well within the decoding limit.
        {"camera.jpg", 6000, 4000, "t_thumb.jpg", 256, 171},
        // The target's name decides the encoding, not the source's.
        {"photo.png", 600, 300, "t_thumb.jpeg", 256, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sourceName);
        TempDir dir;
        const std::string source = dir.file(c.sourceName);
        ASSERT_TRUE(writeTestImage(source, c.width, c.height));
        const std::string target = dir.file(c.targetName);

        std::string error;
        ASSERT_TRUE(platform::writeScaledImage(source, target, 256, 256, &error)) << error;

        const TestImageInfo info = readTestImage(target);
        // The expected format follows the target's extension alone: .png means PNG, and both .jpg
        // and .jpeg mean JPEG.
        EXPECT_EQ(info.format, fs::path(target).extension() == ".png" ? "png" : "jpeg");
        EXPECT_EQ(info.width, c.thumbWidth);
        EXPECT_EQ(info.height, c.thumbHeight);
        // Red stays left and blue right: the image is neither turned nor mirrored.
        const QImage thumb(qpath(target));
        // Samples the middle row at one eighth and seven eighths of the width, well away from the
        // middle where the two colours meet.
        const QColor left = thumb.pixelColor(thumb.width() / 8, thumb.height() / 2);
        const QColor right = thumb.pixelColor(thumb.width() * 7 / 8, thumb.height() / 2);
        EXPECT_GT(left.red(), 200);
        EXPECT_LT(left.blue(), 60);
        EXPECT_GT(right.blue(), 200);
        EXPECT_LT(right.red(), 60);
        // Masking with perms::all compares only the permission bits; the thumbnail must be owner
        // read and write only, 0600.
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
}

TEST(WriteScaledImage, ReplacesAnExistingThumbnailWhole) {
    TempDir dir;
    const std::string source = dir.file("a.png");
    ASSERT_TRUE(writeTestImage(source, 1000, 500));
    const std::string target = dir.file("a_thumb.png");
    // A 100000-byte junk file occupies the target before the call.
    writeTextFile(target, std::string(100000, 'x'));

    ASSERT_TRUE(platform::writeScaledImage(source, target, 256, 256));

    const TestImageInfo info = readTestImage(target);
    EXPECT_EQ(info.width, 256);
    EXPECT_EQ(info.height, 128);
    // Only the source and the target may remain in the folder; any third entry is a leftover from
    // writing.
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2) << "a temporary file was left behind";
}

TEST(WriteScaledImage, ReadsAnyFileNameBytes) {
    TempDir dir;
    // The name holds percent sequences and the bytes 0xff and 0xfe, which are not valid UTF-8.
    const std::string source = dir.file("a%3ab \xff\xfe name.png");
    // The image is written under a plain name and then renamed, so only writeScaledImage has to
    // open the odd name.
    ASSERT_TRUE(writeTestImage(dir.file("plain.png"), 50, 100));
    fs::rename(dir.file("plain.png"), source);
    const std::string target = dir.file("x%253a \xff_thumb.jpg");

    ASSERT_TRUE(platform::writeScaledImage(source, target, 256, 256));
    EXPECT_EQ(readTestImage(target).format, "jpeg");
}

TEST(WriteScaledImage, FailuresLeaveTheTargetAlone) {
    TempDir dir;
    const std::string text = dir.file("notes.png");
    writeTextFile(text, "not an image at all");
    const std::string truncated = dir.file("cut.png");
    {
        ASSERT_TRUE(writeTestImage(dir.file("whole.png"), 200, 200));
        const std::string whole = readTextFile(dir.file("whole.png"));
        // Keeps only the first 40 bytes of a valid 200x200 PNG, so the file ends early.
        writeTextFile(truncated, whole.substr(0, 40));
    }
    const std::string image = dir.file("good.png");
    ASSERT_TRUE(writeTestImage(image, 10, 10));
    // A FIFO with no writer, used by one of the cases below.
    ASSERT_EQ(::mkfifo(dir.file("fifo.png").c_str(), 0600), 0);

    struct Case {
        std::string source;
        std::string target;
    };
    // Each case fails in its own way: a missing file, plain text, a cut-off PNG, a directory, a
    // FIFO, and a good source whose target folder does not exist.
    const Case cases[] = {
        {dir.file("missing.png"), dir.file("t1.png")},
        {text, dir.file("t2.png")},
        {truncated, dir.file("t3.png")},
        {dir.str(), dir.file("t4.png")},
        // A FIFO would block a reader that waits for a writer.
        {dir.file("fifo.png"), dir.file("t5.png")},
        {image, dir.file("no/such/folder/t6.png")},
    };
    for (const Case& c : cases) {
        // Starts true, so only a false returned by the call passes the check below.
        bool ok = true;
        std::string error;
        ASSERT_TRUE(finishesWithin(std::chrono::seconds(20), [&] {
            ok = platform::writeScaledImage(c.source, c.target, 256, 256, &error);
        })) << c.source;
        EXPECT_FALSE(ok) << c.source;
        EXPECT_FALSE(error.empty()) << c.source;
        // No target, not even a partial one, may exist after a failure.
        EXPECT_FALSE(fs::exists(c.target)) << c.source;
    }
}

// Bitwise CRC-32 over the bytes, which each PNG chunk needs over its type and data. The term 0u -
// (crc & 1u) is all ones when the low bit is set, so the constant is XORed in only then.
uint32_t crc32(const std::string& bytes) {
    uint32_t crc = 0xffffffffu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Four bytes, most significant first, which is how PNG stores lengths and sizes; 10000 becomes 00
// 00 27 10.
std::string bigEndian(uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// The data's length, then the type, the data, and the CRC of type plus data; the empty IEND chunk
// is therefore 12 bytes.
std::string pngChunk(const std::string& type, const std::string& data) {
    return bigEndian(static_cast<uint32_t>(data.size())) + type + data +
           bigEndian(crc32(type + data));
}

// A small, valid PNG whose pixels take 400 MB once decoded (10000 x 10000
// RGBA, all zero, which deflate packs into well under a megabyte): decoding
// it must be refused instead of allocating that much for a 256-pixel
// thumbnail.
std::string pngBomb() {
    constexpr uint32_t kSide = 10000;
    // Width and height come first, then five bytes given with their length, so the zero bytes are
    // not cut off at the first NUL.
    const std::string header =
        bigEndian(kSide) + bigEndian(kSide) + std::string("\x08\x06\0\0\0", 5);
    z_stream zs{};
    EXPECT_EQ(deflateInit(&zs, Z_BEST_COMPRESSION), Z_OK);
    // Each row is 40001 bytes: one filter byte, then 10000 pixels of 4 bytes each.
    std::string row(1 + kSide * 4, '\0');  // filter byte "none", then the pixels
    std::string compressed;
    char out[65536];
    // The loop runs one pass more than there are rows: the last pass feeds no input and finishes
    // the stream with Z_FINISH.
    for (uint32_t y = 0; y <= kSide; ++y) {
        const bool last = y == kSide;
        zs.next_in = reinterpret_cast<Bytef*>(row.data());
        zs.avail_in = last ? 0 : static_cast<uInt>(row.size());
        // Repeats while the 64 KB buffer comes back full, since deflate may have more output than
        // one buffer holds.
        do {
            zs.next_out = reinterpret_cast<Bytef*>(out);
            zs.avail_out = sizeof out;
            deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(out, sizeof out - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return kPngMagic + pngChunk("IHDR", header) + pngChunk("IDAT", compressed) +
           pngChunk("IEND", "");
}

TEST(WriteScaledImage, RefusesAnImageTooLargeToDecode) {
    TempDir dir;
    const std::string source = dir.file("bomb.png");
    writeTextFile(source, pngBomb());
    // The file is under 1 MiB on disk, so its size alone cannot be the reason for the refusal.
    ASSERT_LT(fs::file_size(source), 1u << 20);
    // QImageReader takes the size from the header without decoding, which confirms the file claims
    // 10000x10000.
    ASSERT_EQ(QImageReader(qpath(source)).size(), QSize(10000, 10000));

    const std::string target = dir.file("bomb_thumb.png");
    EXPECT_FALSE(platform::writeScaledImage(source, target, 256, 256));
    EXPECT_FALSE(fs::exists(target));
}

}  // namespace
