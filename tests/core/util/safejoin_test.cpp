/*
 * Tests for the path-joining checks in pathutil. isPlainName accepts a single non-empty name that
 * is not "." or ".." and contains no '/' or NUL. splitRelative breaks a relative path into such
 * names, or returns nullopt. isInside compares absolute paths after resolving "..". joinInside
 * appends plain names to an absolute folder.
 */
#include "core/util/safejoin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Components = std::vector<std::string>;

TEST(SafeJoin, PlainNames) {
    // A backslash and "%2e%2e" are plain on this side, because only '/' separates components here.
    for (const char* name : {"a", "a.txt", "...", ".hidden", "a b", "%2e%2e", "a\\b"}) {
        EXPECT_TRUE(pathutil::isPlainName(name)) << name;
    }
    // Each entry is built as a std::string so the embedded NUL in "a\0b" is kept with its length
    // of 3.
    for (std::string name : {std::string(""), std::string("."), std::string(".."),
                             std::string("a/b"), std::string("/"), std::string("a\0b", 3)}) {
        EXPECT_FALSE(pathutil::isPlainName(name)) << name;
    }
}

TEST(SafeJoin, SplitRelative) {
    struct Case {
        std::string relative;
        std::optional<Components> components;
    };
    // An empty path gives no components rather than nullopt. A leading, doubled or trailing slash,
    // or any dot component, rejects the whole path.
    const Case cases[] = {
        {"", Components{}},
        {"Photos", Components{"Photos"}},
        {"a/b/c.txt", Components{"a", "b", "c.txt"}},
        {"/etc", std::nullopt},
        {"a//b", std::nullopt},
        {"a/", std::nullopt},
        {"a/./b", std::nullopt},
        {"../a", std::nullopt},
        {"a/..", std::nullopt},
        {".", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathutil::splitRelative(c.relative), c.components) << c.relative;
    }
}

TEST(SafeJoin, IsInside) {
    struct Case {
        std::string folder;
        std::string path;
        bool inside;
    };
    // ".." is resolved before the comparison: "x/../Downloads/a" is inside, while "Downloads/../a"
    // is not. Matching is by whole component, so Downloads2 does not count. A relative folder or
    // path is never inside.
    const Case cases[] = {
        {"/home/u/Downloads", "/home/u/Downloads/a.txt", true},
        {"/home/u/Downloads/", "/home/u/Downloads/x/y", true},
        {"/home/u/Downloads", "/home/u/Downloads", true},
        {"/home/u/Downloads", "/home/u/Downloads2/a", false},
        {"/home/u/Downloads", "/home/u/Downloads/../a", false},
        {"/home/u/Downloads", "/home/u/x/../Downloads/a", true},
        {"/home/u/Downloads", "/etc/passwd", false},
        {"/home/u/Downloads", "relative/a", false},
        {"relative", "relative/a", false},
        {"/", "/anything", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathutil::isInside(c.folder, c.path), c.inside) << c.folder << " " << c.path;
    }
}

TEST(SafeJoin, JoinInside) {
    struct Case {
        std::string folder;
        Components components;
        std::optional<std::string> joined;
    };
    // The folder is normalised first ("/d/x/../y" becomes "/d/y"). Each component must be a plain
    // name, so "a/../../etc" is refused as a whole, and so is an empty or relative folder.
    const Case cases[] = {
        {"/d", {"a", "b.txt"}, "/d/a/b.txt"},
        {"/d/", {"a"}, "/d/a"},
        {"/d/x/../y", {"a"}, "/d/y/a"},
        {"/d", {}, "/d"},
        {"/", {"a"}, "/a"},
        {"/d", {".."}, std::nullopt},
        {"/d", {"a", "."}, std::nullopt},
        {"/d", {""}, std::nullopt},
        {"/d", {"/etc"}, std::nullopt},
        {"/d", {"a/../../etc"}, std::nullopt},
        {"/d", {std::string("a\0b", 3)}, std::nullopt},
        {"", {"a"}, std::nullopt},
        {"d", {"a"}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathutil::joinInside(c.folder, c.components), c.joined) << c.folder;
    }
}

}  // namespace
