#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// printf-style formatting into a new string; "" for an empty result or a bad format.
std::string stringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A short byte-size text for progress rows: "512B", "3kB", "12M", "1.50G".
std::string formatFileSize(int64_t bytes);

// `text` with the ASCII letters A-Z made lower case; other bytes unchanged.
std::string lowerAscii(std::string_view text);

// The value of one hexadecimal digit (either case), -1 for any other character.
int hexDigitValue(char c);
