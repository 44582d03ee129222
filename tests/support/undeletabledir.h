#pragma once

#include <string>

// A folder whose entries this process cannot delete while the guard lives:
// read-only for a user, immutable for root (whom permissions do not stop).
// works() is false where the file system cannot do that; tests then skip.
class UndeletableDir {
public:
    explicit UndeletableDir(std::string dir);
    ~UndeletableDir();
    UndeletableDir(const UndeletableDir&) = delete;
    UndeletableDir& operator=(const UndeletableDir&) = delete;

    bool works() const { return m_works; }

private:
    bool setImmutable(bool on);

    std::string m_dir;
    bool m_works = false;
};
