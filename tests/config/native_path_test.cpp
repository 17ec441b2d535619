#include "config/native_path.hpp"

#include <gtest/gtest.h>

#include <string>

#include "temp_directory.hpp"

namespace orv::format {
namespace {

// A name with letters from outside every single-byte code page survives the trip both ways and names
// the same file as the path spelled in the compiler's UTF-8.
TEST(NativePath, UnicodeNamesRoundTripAndOpenTheFile) {
    const std::string name = "\xc3\xbc" "bung-\xe8\xb7\xb3-\xf0\x9f\x8f\x83.json";  // übung-跳-🏃.json
    EXPECT_EQ(path_from_utf8(name), std::filesystem::path(u8"\u00fcbung-\u8df3-\U0001F3C3.json"));
    EXPECT_EQ(utf8_from_path(path_from_utf8(name)), name);
    EXPECT_EQ(utf8_from_path(path_from_utf8("")), "");

    testing::TempDirectory dir;
    testing::write_file(dir.path() / path_from_utf8(name), "text");
    EXPECT_EQ(testing::read_file(dir.path() / std::filesystem::path(u8"\u00fcbung-\u8df3-\U0001F3C3.json")), "text");
}

}  // namespace
}  // namespace orv::format
