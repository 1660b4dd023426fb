// A program of the graphical subsystem carrying the executable's Windows resources; it reads
// them back from its own file and ends with the number of checks that failed (0: all held).
// What failed is written to standard output, which Wine hands even to such a program.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Counts failed checks; wWinMain returns it as the exit code, so 0 means every check held.
int failures = 0;

// A failed check is only printed and counted, never fatal, so one run reports every check that
// fails.
void check(bool ok, const std::string& what) {
    if (ok) return;
    ++failures;
    std::printf("failed: %s\n", what.c_str());
}

std::string narrow(const wchar_t* text, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length && text[i]; ++i)
        out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return out;
}

void check_version(const std::wstring& file) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    check(size > 0, "the version resource is there");
    // Every later query reads the version block, so there is nothing left to check without it.
    if (!size) return;
    std::vector<char> info(size);
    check(GetFileVersionInfoW(file.c_str(), 0, size, info.data()), "GetFileVersionInfoW");

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    check(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed,
          "the fixed part");
    if (fixed) {
        // Packs the expected version the way the fixed part stores it. Major and minor go in the
        // high and low words of MS, and patch goes in the high word of LS with a fourth part of 0.
        // For example, 1.2.3 gives MS 0x00010002 and LS 0x00030000.
        const DWORD high = ZIZ_VERSION_MAJOR << 16 | ZIZ_VERSION_MINOR, low = ZIZ_VERSION_PATCH << 16;
        check(fixed->dwFileVersionMS == high && fixed->dwFileVersionLS == low,
              "file version " ZIZ_VERSION ".0");
        check(fixed->dwProductVersionMS == high && fixed->dwProductVersionLS == low,
              "product version " ZIZ_VERSION ".0");
        check(fixed->dwFileOS == VOS_NT_WINDOWS32, "32-bit Windows on Windows NT");
        check(fixed->dwFileType == VFT_APP, "file type application");
        // Only flags that the mask declares valid are counted, so stray bits outside the mask do
        // not fail the check.
        check((fixed->dwFileFlags & fixed->dwFileFlagsMask) == 0, "no flags");
    }

    // The first WORD is the language (0, neutral) and the second is the code page (1200, Unicode).
    // Requiring length >= 4 bytes ensures both words are present before they are read.
    WORD* translation = nullptr;
    check(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                         reinterpret_cast<void**>(&translation), &length) &&
              length >= 4 && translation[0] == 0 && translation[1] == 1200,
          "language neutral, Unicode");

    const std::pair<const wchar_t*, const char*> strings[] = {
        {L"CompanyName", "zeridiza"},  {L"FileDescription", "ZIZ Ivoro"},
        {L"FileVersion", ZIZ_VERSION}, {L"ProductName", "ZIZ Ivoro"},
        {L"ProductVersion", ZIZ_VERSION},
    };
    for (const auto& [key, expected] : strings) {
        // The block name is language 0000 followed by code page 04b0 in hex (1200), so it matches
        // the translation checked above.
        const std::wstring query = std::wstring(L"\\StringFileInfo\\000004b0\\") + key;
        wchar_t* value = nullptr;
        bool found = VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value),
                                    &length) && value;
        const std::string text = found ? narrow(value, length) : "<none>";
        check(text == expected, narrow(key, wcslen(key)) + ": \"" + text + "\", expected \"" +
                                    expected + "\"");
    }
}

#pragma pack(push, 2)
// One entry of an RT_GROUP_ICON directory. Packing to 2 keeps the fields where the resource stores
// them: bytes at offset 8, id at 12, 14 bytes per entry.
struct GroupEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
struct GroupHeader {
    WORD reserved, type, count;
    // Declared with one element, but indexed up to count against the resource's real length.
    GroupEntry entries[1];
};
#pragma pack(pop)

// Searches this executable's own resources. size is written only when the resource is found, and
// null is returned when it is absent.
const void* resource(LPCWSTR name, LPCWSTR type, DWORD* size) {
    HRSRC found = FindResourceW(nullptr, name, type);
    if (!found) return nullptr;
    *size = SizeofResource(nullptr, found);
    return LockResource(LoadResource(nullptr, found));
}

void check_icons() {
    DWORD size = 0;
    const auto* group =
        static_cast<const GroupHeader*>(resource(MAKEINTRESOURCEW(32512), RT_GROUP_ICON, &size));
    check(group != nullptr, "icon group 32512");
    if (!group) return;
    const int sizes[] = {32, 16, 24, 48, 64, 256};
    // A type of 1 marks an icon group, as opposed to a cursor group.
    check(group->type == 1 && group->count == 6, "six images in the group");
    // The bound of 6 keeps sizes[] in range even when count is wrong.
    for (int i = 0; i < group->count && i < 6; ++i) {
        const GroupEntry& entry = group->entries[i];
        // A width byte of 0 stands for 256 pixels.
        const int width = entry.width ? entry.width : 256;
        check(width == sizes[i], "image " + std::to_string(i) + ": " + std::to_string(width) +
                                     " pixels, expected " + std::to_string(sizes[i]));
        check(entry.bit_count == 32, "image " + std::to_string(i) + " has 32 bits per pixel");
        DWORD image_size = 0;
        const auto* image = static_cast<const unsigned char*>(
            resource(MAKEINTRESOURCEW(entry.id), RT_ICON, &image_size));
        // Each image must begin with the 8-byte PNG signature, meaning it is stored as PNG rather
        // than as a bitmap.
        check(image && image_size > 8 && std::string(reinterpret_cast<const char*>(image), 8) ==
                                             "\x89PNG\r\n\x1A\n",
              "image " + std::to_string(i) + " is a PNG image");
    }
    // Has the system itself pick an image from the group, proving the group is usable and not just
    // present.
    check(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512)) != nullptr,
          "LoadIconW of the group");
}

void check_manifest() {
    DWORD size = 0;
    const char* text = static_cast<const char*>(
        resource(CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST, &size));
    check(text != nullptr, "the application manifest resource");
    if (!text) return;
    const std::string manifest(text, size);
    check(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"") !=
              std::string::npos,
          "the Common-Controls 6.0.0.0 dependency");
    for (const char* absent : {"dpiAware", "dpiAwareness", "requestedExecutionLevel"})
        check(manifest.find(absent) == std::string::npos, std::string("no ") + absent);
}

void check_subsystem() {
    // The module handle of this program is its loaded image base. e_lfanew gives the offset from
    // there to the NT headers.
    const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    check(nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI, "the graphical subsystem");
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    check_version(std::wstring(path, n));
    check_icons();
    check_manifest();
    check_subsystem();
    // Flushes before returning so the printed failures reach standard output.
    std::fflush(stdout);
    return failures;
}
