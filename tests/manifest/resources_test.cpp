// What the Windows resource script compiles to, read back from windres's .res output.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"

namespace {

// One record of the .res file, with its data bytes copied out.
struct Resource {
    std::uint32_t type = 0, id = 0;  // ordinals; named resources are not used here
    test::Bytes data;
};

// Little-endian 16-bit read; at() throws on an offset past the end rather than reading beyond it.
std::uint16_t u16(const test::Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
std::uint32_t u32(const test::Bytes& b, std::size_t at) {
    // Two little-endian halves, low first: bytes 01 00 02 00 give 0x00020001.
    return u16(b, at) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}
// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
std::size_t align4(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

// A .res file: records of DataSize, HeaderSize, TYPE, NAME, ..., then the data, each 4-aligned.
std::vector<Resource> read_res(const test::Bytes& file) {
    std::vector<Resource> out;
    // 32 bytes is a full record header when type and name are both numbers; a shorter tail ends
    // the loop.
    for (std::size_t at = 0; at + 32 <= file.size();) {
        std::uint32_t data_size = u32(file, at), header_size = u32(file, at + 4);
        Resource r;
        // 0xFFFF before a 16-bit number marks a numeric type or name; this reader does not parse
        // names given as strings.
        EXPECT_EQ(u16(file, at + 8), 0xffff) << "named resource type";
        r.type = u16(file, at + 10);
        EXPECT_EQ(u16(file, at + 12), 0xffff) << "named resource";
        r.id = u16(file, at + 14);
        // Data starts HeaderSize bytes into the record and the next record starts at its 4-aligned
        // end: header 32 and data 5 at offset 0 put the next at 40.
        auto begin = file.begin() + static_cast<std::ptrdiff_t>(at + header_size);
        r.data.assign(begin, begin + data_size);
        if (r.type != 0) out.push_back(std::move(r));  // the leading empty record
        at = align4(at + header_size + data_size);
    }
    return out;
}

// One node of a version resource: its key, its value bytes and its children.
struct VersionNode {
    std::u16string key;
    std::uint16_t type = 0;
    test::Bytes value;
    std::vector<VersionNode> children;
};

// Parses a node laid out as total length, value length, type, a zero-terminated UTF-16 key,
// padding to 4, the value, then children until the total length is used up.
VersionNode read_node(const test::Bytes& b, std::size_t at) {
    VersionNode node;
    std::size_t end = at + u16(b, at), value_length = u16(b, at + 2);
    node.type = u16(b, at + 4);
    std::size_t p = at + 6;
    for (; u16(b, p) != 0; p += 2) node.key += static_cast<char16_t>(u16(b, p));
    p = align4(p + 2);
    std::size_t value_bytes = node.type == 1 ? 2 * value_length : value_length;  // text counts UTF-16 units
    node.value.assign(b.begin() + static_cast<std::ptrdiff_t>(p),
                      b.begin() + static_cast<std::ptrdiff_t>(std::min(p + value_bytes, end)));
    // Children are read recursively; each begins at the 4-aligned end of the one before, found
    // from that child's own length.
    for (p = align4(p + value_bytes); p < end; p = align4(p + u16(b, p))) node.children.push_back(read_node(b, p));
    return node;
}

std::u16string text(const test::Bytes& value) {
    std::u16string out;
    // Byte pairs become UTF-16 units and an odd last byte is ignored; trailing terminators are
    // then dropped, so "ZIZ Ivoro" plus a 0 unit equals u"ZIZ Ivoro".
    for (std::size_t i = 0; i + 1 < value.size(); i += 2) out += static_cast<char16_t>(u16(value, i));
    while (!out.empty() && out.back() == 0) out.pop_back();
    return out;
}

// The first child with the key, or null when none has it.
const VersionNode* child(const VersionNode& node, std::u16string_view key) {
    for (const auto& c : node.children)
        if (c.key == key) return &c;
    return nullptr;
}

class Resources : public testing::Test {
protected:
    // Runs once for the whole suite: ZIZ_RES_FILE, the build's resource output, is parsed once
    // into the shared static vector.
    static void SetUpTestSuite() {
        auto file = test::read_file<test::Bytes>(ZIZ_RES_FILE);
        ASSERT_TRUE(file) << ZIZ_RES_FILE;
        resources = read_res(*file);
    }
    // The pointers point into resources, which nothing changes after setup, so they stay valid for
    // the test.
    static std::vector<const Resource*> of_type(std::uint32_t type) {
        std::vector<const Resource*> out;
        for (const auto& r : resources)
            if (r.type == type) out.push_back(&r);
        return out;
    }
    static inline std::vector<Resource> resources;
};

// Windows' numeric resource types for icon images, icon groups, version information and manifests.
constexpr std::uint32_t RT_ICON = 3, RT_GROUP_ICON = 14, RT_VERSION = 16, RT_MANIFEST = 24;

TEST_F(Resources, VersionIsTheProjectsWithTheFiveStrings) {
    const std::string version = ZIZ_VERSION;
    const std::u16string version16(version.begin(), version.end());
    auto versions = of_type(RT_VERSION);
    ASSERT_EQ(versions.size(), 1u);
    VersionNode root = read_node(versions[0]->data, 0);
    EXPECT_EQ(root.key, u"VS_VERSION_INFO");
    const test::Bytes& fixed = root.value;
    // 52 bytes is the fixed file-info block, which opens with the signature 0xFEEF04BD.
    ASSERT_EQ(fixed.size(), 52u);
    EXPECT_EQ(u32(fixed, 0), 0xfeef04bdu);
    // File version, then product version: MAJOR.MINOR in the high word, PATCH.0 in the low one.
    const std::uint32_t high = ZIZ_VERSION_MAJOR << 16 | ZIZ_VERSION_MINOR, low = ZIZ_VERSION_PATCH << 16;
    EXPECT_EQ(u32(fixed, 8), high);
    EXPECT_EQ(u32(fixed, 12), low);
    EXPECT_EQ(u32(fixed, 16), high);
    EXPECT_EQ(u32(fixed, 20), low);
    EXPECT_EQ(u32(fixed, 28), 0u);           // no flags
    EXPECT_EQ(u32(fixed, 32), 0x00040004u);  // VOS_NT_WINDOWS32
    EXPECT_EQ(u32(fixed, 36), 1u);           // VFT_APP

    const VersionNode* strings = child(root, u"StringFileInfo");
    ASSERT_TRUE(strings);
    ASSERT_EQ(strings->children.size(), 1u);
    const VersionNode& table = strings->children[0];
    EXPECT_EQ(table.key, u"000004b0");  // language neutral, code page 1200
    std::map<std::u16string, std::u16string> values, expected{
        {u"CompanyName", u"zeridiza"},  {u"FileDescription", u"ZIZ Ivoro"}, {u"FileVersion", version16},
        {u"ProductName", u"ZIZ Ivoro"}, {u"ProductVersion", version16},
    };
    // Collecting into a map makes the check independent of order, while any extra or missing
    // string still fails.
    for (const auto& value : table.children) values[value.key] = text(value.value);
    EXPECT_EQ(values, expected);

    const VersionNode* vars = child(root, u"VarFileInfo");
    ASSERT_TRUE(vars);
    const VersionNode* translation = child(*vars, u"Translation");
    ASSERT_TRUE(translation);
    // Language 0, then code page 0x04B0 (1200), each little-endian, agreeing with the string
    // table's key.
    EXPECT_EQ(translation->value, (test::Bytes{0x00, 0x00, 0xb0, 0x04}));
}

TEST_F(Resources, IconGroup32512HoldsSixPngImages) {
    auto groups = of_type(RT_GROUP_ICON);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->id, 32512u);
    const test::Bytes& dir = groups[0]->data;
    ASSERT_EQ(u16(dir, 2), 1);  // icons, not cursors
    // Six images in the group.
    ASSERT_EQ(u16(dir, 4), 6);
    std::map<std::uint32_t, const Resource*> icons;
    for (const Resource* icon : of_type(RT_ICON)) icons[icon->id] = icon;
    ASSERT_EQ(icons.size(), 6u);

    const std::uint32_t sizes[] = {32, 16, 24, 48, 64, 256};
    const unsigned char png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        // A 6-byte group header, then 14-byte entries: width, height, colour count, reserved,
        // planes, bit count at +6, byte size at +8 and icon id at +12; the third entry starts at 6
        // + 28 = 34.
        std::size_t entry = 6 + 14 * i;
        EXPECT_EQ(dir.at(entry), sizes[i] % 256);  // 0 stands for 256
        EXPECT_EQ(u16(dir, entry + 6), 32);        // bits per pixel
        // The entry's id must name one of the icon resources; checking count first keeps the
        // operator[] below from inserting a null.
        ASSERT_TRUE(icons.count(u16(dir, entry + 12)));
        const test::Bytes& png = icons[u16(dir, entry + 12)]->data;
        // The size the directory records must be the icon data's real length.
        EXPECT_EQ(u32(dir, entry + 8), png.size());
        ASSERT_GT(png.size(), 24u);
        EXPECT_EQ(std::memcmp(png.data(), png_signature, 8), 0);
        auto be32 = [&](std::size_t at) { return std::uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]; };
        EXPECT_EQ(be32(16), sizes[i]);  // IHDR width
        EXPECT_EQ(be32(20), sizes[i]);  // and height
        // Only the 32-pixel image is compared whole with the source PNG, the same file the window
        // icon test reads.
        if (sizes[i] == 32) {
            EXPECT_EQ(png, test::read_file<test::Bytes>(std::string(ZIZ_SOURCE_DIR) + "/native/icons/32x32.png"));
        }
    }
}

TEST_F(Resources, ManifestDeclaresOnlyTheCommonControlsDependency) {
    auto manifests = of_type(RT_MANIFEST);
    ASSERT_EQ(manifests.size(), 1u);
    EXPECT_EQ(manifests[0]->id, 1u);
    std::string xml(manifests[0]->data.begin(), manifests[0]->data.end());
    auto count = [&](std::string_view what) {
        std::size_t n = 0;
        // Counts matches that do not overlap, stepping past each one.
        for (std::size_t at = 0; (at = xml.find(what, at)) != std::string::npos; at += what.size()) ++n;
        return n;
    };
    // With each attribute present exactly once, the single dependency is the common-controls
    // assembly at version 6.0.0.0.
    EXPECT_EQ(count("<dependency>"), 1u);
    EXPECT_EQ(count("<assemblyIdentity "), 1u);
    EXPECT_EQ(count("name=\"Microsoft.Windows.Common-Controls\""), 1u);
    EXPECT_EQ(count("version=\"6.0.0.0\""), 1u);
    EXPECT_EQ(count("processorArchitecture=\"*\""), 1u);
    EXPECT_EQ(count("language=\"*\""), 1u);
    // No DPI-awareness, elevation or trust section may appear.
    for (const char* absent : {"dpiAware", "dpiAwareness", "requestedExecutionLevel", "trustInfo"})
        EXPECT_EQ(count(absent), 0u) << absent;
}

}  // namespace
