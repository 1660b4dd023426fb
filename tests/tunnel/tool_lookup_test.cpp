// The lookup of the WireGuard tools over a made-up file system, in both forms.
#include <gtest/gtest.h>

#include <set>

#include "platform/platform.h"
#include "tunnel/tunnel.h"

namespace {

using platform::Os;

// The tool lookup over a made-up file system: exactly the listed paths exist (files and folders).
struct ToolCase {
    // what labels a failing case; exe is the executable path the probe reports, or nullopt for
    // none; files is all that the predicate treats as existing, whether file or folder; expected
    // is the exact string returned.
    const char* what;
    Os os;
    std::optional<std::string> exe;
    std::set<std::string> files;
    std::string name;
    std::string expected;
};

TEST(FindWgTool, WindowsAndPosixForms) {
    const std::string app = "C:\\App\\app.exe";
    // pf and pf86 already end in a backslash, so a tool name is appended to them directly.
    const std::string pf = "C:\\Program Files\\WireGuard\\";
    const std::string pf86 = "C:\\Program Files (x86)\\WireGuard\\";
    // Read the cases as rules. Any marker qualifies a folder, even a marker that is itself a
    // folder, but only the tool, with .exe on Windows, is the answer. Only the first qualifying
    // folder is tried. Windows then checks Program Files before the x86 folder, and POSIX has no
    // such folders. With nothing found, the bare file name is returned. Paths keep their ../ form
    // unnormalised.
    const ToolCase cases[] = {
        {"tool folder beside the executable", Os::windows, app,
         {"C:\\App\\wg-bin\\wireguard.exe", "C:\\App\\wg-bin\\wg.exe"}, "wireguard",
         "C:\\App\\wg-bin\\wireguard.exe"},
        {"raw relative form kept", Os::windows, app, {"C:\\App\\../Resources/wg-bin\\wg.exe"}, "wg",
         "C:\\App\\../Resources/wg-bin\\wg.exe"},
        {"first qualifying folder only, then installation folders", Os::windows, app,
         {"C:\\App\\../Resources/wg-bin\\wg.exe", "C:\\App\\wg-bin\\wireguard.exe", pf + "wireguard.exe"},
         "wireguard", pf + "wireguard.exe"},
        {"first qualifying folder only, nothing installed", Os::windows, app,
         {"C:\\App\\../Resources/wg-bin\\wg.exe", "C:\\App\\wg-bin\\wireguard.exe"}, "wireguard",
         "wireguard.exe"},
        {"wg-quick alone qualifies", Os::windows, app,
         {"C:\\App\\wg-bin\\wg-quick", "C:\\App\\resources/wg-bin\\wg.exe", pf + "wg.exe"}, "wg",
         pf + "wg.exe"},
        {"a folder named wg qualifies", Os::windows, app,
         {"C:\\App\\../Resources/resources/wg-bin\\wg", "C:\\App\\wg-bin\\wireguard.exe"}, "wireguard",
         "wireguard.exe"},
        {"wg.exe alone qualifies for wireguard", Os::windows, app,
         {"C:\\App\\wg-bin\\wg.exe", "C:\\App\\resources/wg-bin\\wireguard.exe", pf86 + "wireguard.exe"},
         "wireguard", pf86 + "wireguard.exe"},
        {"only the x86 installation", Os::windows, app, {pf86 + "wireguard.exe"}, "wireguard",
         pf86 + "wireguard.exe"},
        {"the first installation folder first", Os::windows, app, {pf86 + "wg.exe", pf + "wg.exe"}, "wg",
         pf + "wg.exe"},
        {"nothing anywhere: wg", Os::windows, app, {}, "wg", "wg.exe"},
        {"nothing anywhere: wireguard", Os::windows, app, {}, "wireguard", "wireguard.exe"},
        {"no executable path", Os::windows, std::nullopt, {"C:\\App\\wg-bin\\wg.exe", pf + "wg.exe"}, "wg",
         pf + "wg.exe"},
        {"executable in a root folder", Os::windows, "C:\\app.exe", {"C:\\wg-bin\\wg.exe"}, "wg",
         "C:\\wg-bin\\wg.exe"},
        {"posix tool folder", Os::posix, "/opt/ziz/ziz-ivoro",
         {"/opt/ziz/wg-bin/wg", "/opt/ziz/wg-bin/wireguard"}, "wireguard", "/opt/ziz/wg-bin/wireguard"},
        {"posix raw relative form", Os::posix, "/opt/ziz/bin/ziz-ivoro",
         {"/opt/ziz/bin/../Resources/wg-bin/wg"}, "wg", "/opt/ziz/bin/../Resources/wg-bin/wg"},
        {"posix has no installation folders", Os::posix, "/opt/ziz/ziz-ivoro",
         {"C:\\Program Files\\WireGuard/wg", "C:\\Program Files\\WireGuard\\wg"}, "wg", "wg"},
        {"posix root folder", Os::posix, "/ziz-ivoro", {"/wg-bin/wg"}, "wg", "/wg-bin/wg"},
    };
    for (const auto& c : cases) {
        // The lambda captures c by reference, so each probe is valid only inside its own
        // iteration.
        ziz::ToolProbe probe{c.os, c.exe, [&](const std::string& p) { return c.files.contains(p); }};
        EXPECT_EQ(ziz::find_wg_tool(c.name, probe), c.expected) << c.what;
    }
}

TEST(FindWgTool, TestsMarkersInOrderAndStopsAtTheFirst) {
    std::vector<std::string> asked;
    // The probe records each path asked and reports only C:\App\wg-bin\wg as existing, a marker
    // and not the wanted wg.exe.
    ziz::ToolProbe probe{Os::windows, "C:\\App\\app.exe", [&](const std::string& p) {
                             asked.push_back(p);
                             return p == "C:\\App\\wg-bin\\wg";
                         }};
    ziz::find_wg_tool("wg", probe);
    // The first two folders are each asked all four markers and fail. C:\App\wg-bin qualifies at
    // its second marker, and only wg.exe is then asked there. The Program Files folders follow in
    // order.
    const std::vector<std::string> expected = {
        "C:\\App\\../Resources/wg-bin\\wg-quick",
        "C:\\App\\../Resources/wg-bin\\wg",
        "C:\\App\\../Resources/wg-bin\\wireguard.exe",
        "C:\\App\\../Resources/wg-bin\\wg.exe",
        "C:\\App\\../Resources/resources/wg-bin\\wg-quick",
        "C:\\App\\../Resources/resources/wg-bin\\wg",
        "C:\\App\\../Resources/resources/wg-bin\\wireguard.exe",
        "C:\\App\\../Resources/resources/wg-bin\\wg.exe",
        "C:\\App\\wg-bin\\wg-quick",
        "C:\\App\\wg-bin\\wg",
        "C:\\App\\wg-bin\\wg.exe",
        "C:\\Program Files\\WireGuard\\wg.exe",
        "C:\\Program Files (x86)\\WireGuard\\wg.exe",
    };
    // This is exact equality, so an extra, missing or reordered probe fails the test.
    EXPECT_EQ(asked, expected);
}

}  // namespace
