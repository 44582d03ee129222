#pragma once

#include <string_view>

// True only for a 36-character UUID text: hex digits (either case) with dashes
// at the 9th, 14th, 19th and 24th character. Every id that comes from a peer
// or from a file passes this check before it names a file or a record.
bool isValidId(std::string_view id);
