#pragma once

#include <string>

// Image fixtures for thumbnail tests (library marlquin_test_images, which
// links Qt's image classes so the code under test need not).

// Writes a `width` x `height` image, red on the left half and blue on the
// right, in the format of the path's extension (png, jpg, bmp, tif, webp).
bool writeTestImage(const std::string& path, int width, int height);

struct TestImageInfo {
    bool readable = false;
    int width = 0;
    int height = 0;
    std::string format;  // "png" or "jpeg" by the file's first bytes, else ""
};

// What a file holds, judged by its content, not its name.
TestImageInfo readTestImage(const std::string& path);
