// The embedder run over a small fixture folder with mixed line ends, an empty file and a
// nested one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest/manifest.h"
#include "support/brotli.h"
#include "support/files.h"
#include "support/script_hash.h"

namespace {

const std::string fixture = ZIZ_FIXTURE_DIR;

TEST(Embedder, KeysAreSlashAndThePathInsideTheFolderInOrder) {
    std::vector<std::string> keys;
    for (const auto& entry : ziz::embedded_assets.entries) keys.emplace_back(entry.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"/empty.css", "/index.html", "/main.js", "/sub/page.txt"}));
}

TEST(Embedder, StoresOneBrotliStreamOfTheExactBytes) {
    for (const auto& entry : ziz::embedded_assets.entries) {
        SCOPED_TRACE(std::string(entry.key));
        auto file = test::read_file<test::Bytes>(fixture + std::string(entry.key));
        ASSERT_TRUE(file);
        EXPECT_EQ(test::unbrotli(entry.brotli), file);
    }
}

// Only CRLF pairs become LF; a lone CR and a lone LF stay as they are.
TEST(Embedder, HashesMainJsWithItsCrLfPairsMadeLf) {
    ASSERT_EQ(ziz::embedded_assets.global_script_hashes.size(), 1u);
    const std::string normalised = "let a = 1;\nlet b = '\r';\r\n// \xc3\xa9\n";
    std::string_view hash = ziz::embedded_assets.global_script_hashes[0];
    EXPECT_EQ(hash, test::sha256_source(normalised));
    EXPECT_EQ(hash, test::script_hash(*test::read_file(fixture + "/main.js")));
    EXPECT_EQ(hash.size(), 53u);
}

}  // namespace
