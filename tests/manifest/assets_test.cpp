// The asset table and the window icon as the build compiled them in.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <string>
#include <vector>

#include "manifest/manifest.h"
#include "manifest/window_icon.h"
#include "support/brotli.h"
#include "support/files.h"
#include "support/script_hash.h"

namespace {

namespace fs = std::filesystem;

// ZIZ_SOURCE_DIR comes from the build; the page files are read from its src folder to compare with
// what was embedded.
const fs::path web_dir = fs::path(ZIZ_SOURCE_DIR) / "src";
const char* const page_files[] = {"index.html", "main.js", "styles.css"};

// Linear search by exact key; the empty optional on no match becomes a failed assertion in the
// caller.
std::optional<std::span<const std::uint8_t>> stored(std::string_view key) {
    for (const auto& entry : ziz::embedded_assets.entries)
        if (entry.key == key) return entry.brotli;
    return std::nullopt;
}

TEST(EmbeddedAssets, KeysAreThePageFilesAndNothingElse) {
    std::vector<std::string> keys;
    for (const auto& entry : ziz::embedded_assets.entries) keys.emplace_back(entry.key);
    // Keys are a slash plus the file name, in this order; any extra or missing entry fails.
    EXPECT_EQ(keys, (std::vector<std::string>{"/index.html", "/main.js", "/styles.css"}));
}

TEST(EmbeddedAssets, EachPageFileIsStoredAsBrotliOfItsExactBytes) {
    if (!fs::exists(web_dir)) GTEST_SKIP() << "the web folder src/ is not there yet";
    for (const char* name : page_files) {
        SCOPED_TRACE(name);
        auto file = test::read_file<test::Bytes>(web_dir / name);
        ASSERT_TRUE(file) << "missing in src/";
        auto bytes = stored(std::string("/") + name);
        ASSERT_TRUE(bytes) << "no asset under /" << name;
        auto unpacked = test::unbrotli(*bytes);
        ASSERT_TRUE(unpacked) << "not one brotli stream";
        EXPECT_EQ(*unpacked, *file);  // CRLF line ends included
        // Only files over 64 bytes must shrink, because brotli can make a very small input larger.
        if (file->size() > 64) {
            EXPECT_LT(bytes->size(), file->size());
        }
    }
}

TEST(EmbeddedAssets, CommonScriptHashIsThatOfMainJsWithLfLineEnds) {
    auto script = test::read_file(web_dir / "main.js");
    if (!script) GTEST_SKIP() << "src/main.js is not there yet";
    ASSERT_EQ(ziz::embedded_assets.global_script_hashes.size(), 1u);
    std::string_view hash = ziz::embedded_assets.global_script_hashes[0];
    EXPECT_EQ(hash, test::script_hash(*script));
    // 53 characters: the 8 of "'sha256-", 44 of base64 for the 32-byte digest, and the closing
    // quote.
    EXPECT_EQ(hash.size(), 53u);
    EXPECT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("='"));
}

// The program carries only the compressed bytes: no run of a page file's text is in it.
TEST(EmbeddedAssets, StayCompressedInTheExecutable) {
    // On Linux, /proc/self/exe is the running test binary; it is read whole so raw page text can
    // be searched for in it.
    auto self = test::read_file<test::Bytes>("/proc/self/exe");
    ASSERT_TRUE(self);
    for (const char* name : page_files) {
        auto file = test::read_file<test::Bytes>(web_dir / name);
        if (!file || file->size() < 64) continue;
        SCOPED_TRACE(name);
        // 64-byte probes at quarter steps; e.g. a 400-byte file is probed at 0, 100, 200 and 300,
        // and the loop stops at 400 because 464 exceeds the size.
        for (std::size_t at = 0; at + 64 <= file->size(); at += file->size() / 4) {
            auto probe = std::span(*file).subspan(at, 64);
            EXPECT_EQ(std::search(self->begin(), self->end(), probe.begin(), probe.end()), self->end());
        }
    }
}

TEST(WindowIcon, IsThePictureOfThe32PixelIcon) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const std::string png = std::string(ZIZ_SOURCE_DIR) + "/native/icons/32x32.png";
    ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str())) << image.message;
    ASSERT_EQ(image.width, 32u);
    ASSERT_EQ(image.height, 32u);
    // Asking for RGBA makes libpng convert whatever layout the file has into 4 bytes per pixel,
    // the layout the embedded icon is compared in.
    image.format = PNG_FORMAT_RGBA;
    test::Bytes pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
    // 32 × 32 pixels × 4 bytes = 4096.
    ASSERT_EQ(pixels.size(), 4096u);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), ziz::window_icon_rgba.begin(),
                           ziz::window_icon_rgba.end()));
}

}  // namespace
