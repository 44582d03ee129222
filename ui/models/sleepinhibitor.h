#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// The desktop's way of keeping the display awake while the application asks.
class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;

    // Takes one inhibition of kind `type` for the reason `name`; its id, or
    // none when it could not be taken.
    virtual std::optional<uint32_t> inhibit(const QString& type, const QString& name) = 0;
    // Ends the inhibition with that id.
    virtual void release(uint32_t id) = 0;
};
