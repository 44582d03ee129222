#pragma once

#include <cstdint>

// One row of an index-based list: the index `d` into a list that lives
// elsewhere (a model's array, the engine's rows), and the row's identity.
// Two rows are the same row only when their identities are equal; a row
// replaced by a new one with the same index gets a new identity, so views
// that fetch by index fetch again.
struct DataItem {
    int d = 0;
    uint64_t identity = 0;

    bool operator==(const DataItem& other) const { return identity == other.identity; }
};
