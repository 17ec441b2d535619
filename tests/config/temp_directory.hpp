// A fresh directory under the system's temporary directory, removed with everything in it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orv::testing {

class TempDirectory {
public:
    // A name nobody holds, created atomically (as mkdtemp does, where there is no mkdtemp).
    TempDirectory() {
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto candidate = base / ("orv-config-" + std::to_string(random()) + std::to_string(random()));
            // create_directory returns false when the directory already exists, which leads to
            // another random name. Other errors throw at once instead of using up the 100
            // attempts.
            if (std::filesystem::create_directory(candidate)) {
                path_ = candidate;
                return;
            }
        }
        throw std::runtime_error("Cannot create a temporary directory");
    }
    // A copy would remove the same directory a second time, possibly while the other object still
    // uses it. Declaring these also keeps the compiler from generating moves.
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    ~TempDirectory() {
        std::error_code ignored;
        // The overload with an error code reports failure without throwing, which matters in a
        // destructor that may run during unwinding. What cannot be removed stays behind.
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // Names of the directory's entries, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        // The iterator's order is unspecified, so tests can compare the list only after sorting.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
    // Binary mode keeps line endings as stored, so the text compares byte for byte with what
    // write_file was given.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace orv::testing
