// A fresh folder for one test, removed with all it holds.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace test {

struct TempDir {
    std::string path;

    // In /tmp, which every user may pass through: some tests hand a folder in it to an
    // unprivileged child.
    TempDir() {
        std::string pattern = "/tmp/ziz-test-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    std::string operator/(std::string_view name) const { return path + "/" + std::string(name); }
};

}  // namespace test
