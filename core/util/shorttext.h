#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Texts from other devices (their names, file names, error texts) are only
// ever shown cut to these lengths, counted in characters: a peer chooses them
// freely, and a text item that lays out megabytes holds the window for seconds.

// Device and file names in questions, tiles, rows and toasts.
inline constexpr size_t kMaxShownNameChars = 100;
// Error texts and other messages in boxes, toasts and rows.
inline constexpr size_t kMaxShownMessageChars = 1000;

// `text` as it is when it has at most `maxChars` characters (UTF-8 code
// points), else its first `maxChars` - 1 characters and "…". Bytes that are
// not UTF-8 count one character each and are kept as they are; a cut never
// splits a character. Reads at most about 4 × `maxChars` bytes of `text`.
std::string shortenText(std::string_view text, size_t maxChars);
