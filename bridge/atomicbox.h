#pragma once

#include <atomic>
#include <cstdint>

// A value the interface shares between its queues as a flag or counter.
// Loads and stores are sequentially consistent; there is no read-modify-write,
// so a change that depends on the old value is not atomic as a whole.
template <typename T>
class AtomicBox {
public:
    AtomicBox() = default;
    explicit AtomicBox(T value) : m_value(value) {}
    AtomicBox(const AtomicBox&) = delete;
    AtomicBox& operator=(const AtomicBox&) = delete;

    T load() const { return m_value.load(); }
    void store(T value) { m_value.store(value); }

private:
    std::atomic<T> m_value{T{}};
};

using AtomicBool = AtomicBox<bool>;
using AtomicInt32 = AtomicBox<int32_t>;
using AtomicInt64 = AtomicBox<int64_t>;
using AtomicDouble = AtomicBox<double>;
