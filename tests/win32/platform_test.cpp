// The Win32 side of the platform layer, under Wine: forms, not Windows' exact texts, since
// Wine's message table and data protection are its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "platform/platform.h"
#include "support/win32_files.h"

namespace {

bool matches(const std::string& text, const std::string& pattern) {
    return std::regex_match(text, std::regex(pattern));
}

TEST(Win32ErrorText, SystemTextTrimmedThenTheCode) {
    for (int code : {2, 5, 32}) {
        const std::string text = platform::io_error_text(code);
        EXPECT_TRUE(matches(text, "\\S(.*\\S)? \\(os error " + std::to_string(code) + "\\)"))
            << text;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    }
}

TEST(Win32ErrorText, CodeWithoutTextNamesTheLookupsError) {
    // The customer bit: no system message can carry such a code.
    const std::string text = platform::io_error_text(0x20001234);
    EXPECT_TRUE(matches(text, "OS Error 536875572 \\(FormatMessageW\\(\\) returned error [1-9][0-9]*\\)"))
        << text;
}

TEST(Win32Env, UnicodeValuesEmptyAndMissing) {
    SetEnvironmentVariableW(L"ZIZ_TEST_VALUE", L"caf\u00e9 \u20ac \U0001F600");
    EXPECT_EQ(platform::env_var("ZIZ_TEST_VALUE"), "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80");
    SetEnvironmentVariableW(L"ZIZ_TEST_VALUE", L"");
    EXPECT_EQ(platform::env_var("ZIZ_TEST_VALUE"), "");
    SetEnvironmentVariableW(L"ZIZ_TEST_VALUE", nullptr);
    EXPECT_EQ(platform::env_var("ZIZ_TEST_VALUE"), std::nullopt);
    const wchar_t lone_surrogate[] = {L'a', static_cast<wchar_t>(0xD800), L'\0'};
    SetEnvironmentVariableW(L"ZIZ_TEST_VALUE", lone_surrogate);
    EXPECT_EQ(platform::env_var("ZIZ_TEST_VALUE"), std::nullopt);
    const std::string long_value(5000, 'x');
    SetEnvironmentVariableW(L"ZIZ_TEST_VALUE", test::wide(long_value).c_str());
    EXPECT_EQ(platform::env_var("ZIZ_TEST_VALUE"), long_value);
}

TEST(Win32Folders, RoamingFolderIsTheUsersAppData) {
    const std::string folder = platform::roaming_app_data_dir();
    EXPECT_EQ(folder, platform::env_var("APPDATA"));
    EXPECT_TRUE(folder.ends_with("\\AppData\\Roaming")) << folder;
    EXPECT_TRUE(platform::path_exists(folder));
}

TEST(Win32Files, CreatesFoldersAndKeepsBytesExactly) {
    test::TempDir scratch;
    const std::string folder = scratch / "\xC3\xA9t\xC3\xA9\\a b\\c";
    ASSERT_TRUE(platform::create_dirs(folder));
    EXPECT_TRUE(platform::create_dirs(folder));  // an existing folder is fine
    EXPECT_TRUE(platform::path_exists(folder));

    const std::string file = folder + "\\state.json";
    const std::string bytes("{\n  \"a\": 1\r\n}\0\xFF", 15);  // no text-mode translation
    ASSERT_TRUE(platform::replace_file(file, bytes));
    EXPECT_EQ(platform::read_file(file, test::any_size), bytes);
    ASSERT_TRUE(platform::replace_file(file, "short"));
    EXPECT_EQ(platform::read_file(file, test::any_size), "short");

    auto missing = platform::read_file(folder + "\\missing", test::any_size);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().ends_with(" (os error 2)")) << missing.error();
    EXPECT_FALSE(platform::path_exists(folder + "\\missing"));
}

TEST(Win32Files, APathExistsWhenItCanBeOpenedEvenWhileHeld) {
    test::TempDir scratch;
    const std::string file = scratch / "wg.exe";
    ASSERT_TRUE(test::write_file(file, "MZ"));
    ASSERT_TRUE(platform::create_dirs(scratch / "wg"));
    EXPECT_TRUE(platform::path_exists(file));
    EXPECT_TRUE(platform::path_exists(scratch / "wg"));  // a folder too
    EXPECT_FALSE(platform::path_exists(scratch / "missing"));
    EXPECT_FALSE(platform::path_exists(scratch / "missing\\wg.exe"));
    HANDLE held = CreateFileW(test::wide(file).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(platform::path_exists(file));  // a holder that shares nothing changes nothing
    CloseHandle(held);
}

// The names in a folder, "." and ".." left out.
int entries(const std::string& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(test::wide(folder + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return -1;
    int names = 0;
    do {
        names += std::wstring(entry.cFileName) != L"." && std::wstring(entry.cFileName) != L"..";
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return names;
}

bool is_link(const std::string& path) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(test::wide(path).c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
}

// The path as a word of the Unix shell, under Wine.
std::string unix_word(const std::string& path) {
    return "'" + test::unix_path(path).value_or("") + "'";
}

// Makes a symbolic link to target; the text says why when this system cannot. Wine's
// CreateSymbolicLinkW reports success and makes nothing, but Wine follows a Unix link as
// Windows follows its own.
std::optional<std::string> cannot_link(const std::string& link, const std::string& target) {
    if (CreateSymbolicLinkW(test::wide(link).c_str(), test::wide(target).c_str(),
                            SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
        is_link(link))
        return std::nullopt;
    if (test::run_unix_shell("ln -s " + unix_word(target) + " " + unix_word(link)))
        return std::nullopt;
    return "no symbolic link can be made on this system";
}

using Replace = std::expected<void, std::string> (*)(const std::string&, std::string_view);
constexpr std::pair<const char*, Replace> replaces[] = {
    {"replace_file", platform::replace_file},
    {"replace_file_nofollow", platform::replace_file_nofollow},
};

TEST(Win32Files, ALinkIsFollowedToWhatItPointsTo) {
    test::UnixTempDir scratch;
    ASSERT_TRUE(test::write_file(scratch / "target", "x"));
    if (auto why = cannot_link(scratch / "dangling", scratch / "missing")) GTEST_SKIP() << *why;
    ASSERT_FALSE(cannot_link(scratch / "good", scratch / "target"));
    EXPECT_FALSE(platform::path_exists(scratch / "dangling"));
    EXPECT_TRUE(platform::path_exists(scratch / "good"));
}

TEST(Win32Files, ReplacingPutsAFileInPlaceOfALinkEitherWay) {
    for (const auto& [name, replace] : replaces) {
        SCOPED_TRACE(name);
        test::UnixTempDir scratch;
        const std::string file = scratch / "zuzozora.conf";
        ASSERT_TRUE(test::write_file(scratch / "other", "the user's own"));
        if (auto why = cannot_link(file, scratch / "other")) GTEST_SKIP() << *why;
        ASSERT_TRUE(replace(file, "config"));
        EXPECT_FALSE(is_link(file));
        EXPECT_EQ(platform::read_file(file, test::any_size), "config");
        EXPECT_EQ(platform::read_file(scratch / "other", test::any_size), "the user's own");
    }
}

// The kind of file that stands at the path, seen without following a link; nothing when
// nothing can be opened there.
std::optional<DWORD> file_type(const std::string& path) {
    HANDLE file = CreateFileW(test::wide(path).c_str(), 0, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    return type;
}

// What Wine shows as a pipe or a device standing at the path: a FIFO, and a Unix link to the
// null device, which Wine follows where Windows would see a link and replace it. Neither is
// replaced, nor anything left beside it. Wine's own move refuses to replace either, so here
// this shows the outcome rather than the check that comes before the move.
TEST(Win32Files, ReplacingRefusesAndKeepsWhatIsNotAFileOnADisk) {
    const std::pair<const char*, std::string> makers[] = {
        {"a FIFO", "mkfifo "},
        {"a link to the null device", "ln -s /dev/null "},
    };
    for (const auto& [name, replace] : replaces) {
        for (const auto& [what, maker] : makers) {
            SCOPED_TRACE(std::string(name) + ", " + what);
            test::UnixTempDir scratch;
            const std::string file = scratch / "state.json";
            if (!test::run_unix_shell(maker + unix_word(file)))
                GTEST_SKIP() << "this system cannot make " << what;
            auto replaced = replace(file, "new");
            ASSERT_FALSE(replaced);
            EXPECT_TRUE(replaced.error().ends_with(" (os error 5)")) << replaced.error();
            auto type = file_type(file);
            ASSERT_TRUE(type);
            EXPECT_NE(*type, static_cast<DWORD>(FILE_TYPE_DISK));
            EXPECT_EQ(entries(scratch.dir.path), 1);  // no temporary file left
        }
    }
}

// A replace killed half-way leaves its temporary file; the next one of that file removes each,
// and only those: its own name, the mark and exactly sixteen lower-case hexadecimal digits.
TEST(Win32Files, ReplacingRemovesTheLeftoversOfKilledReplacesAndNothingElse) {
    const std::string leftovers[] = {"state.json.tmp-0123456789abcdef",
                                     "state.json.tmp-fedcba9876543210"};
    const std::string others[] = {
        "state.json.backup",
        "state.json.tmp-",
        "state.json.tmp-0123456789abcde",
        "state.json.tmp-0123456789abcdef0",
        "state.json.tmp-ABCDEF0123456789",
        "state.json.tmp-0123456789abcdeg",
        "state.json.tmp-0123456789abcdef.bak",
        "other.json.tmp-0123456789abcdef",
        "xstate.json.tmp-0123456789abcdef",
    };
    for (const auto& [name, replace] : replaces) {
        SCOPED_TRACE(name);
        test::TempDir scratch;
        for (const auto& file : leftovers) ASSERT_TRUE(test::write_file(scratch / file, "cut"));
        for (const auto& file : others) ASSERT_TRUE(test::write_file(scratch / file, "kept"));
        const std::string folder = scratch / "state.json.tmp-1111111111111111";
        ASSERT_TRUE(platform::create_dirs(folder));
        ASSERT_TRUE(replace(scratch / "state.json", "new"));
        EXPECT_EQ(platform::read_file(scratch / "state.json", test::any_size), "new");
        for (const auto& file : leftovers)
            EXPECT_FALSE(platform::path_exists(scratch / file)) << file;
        for (const auto& file : others)
            EXPECT_EQ(platform::read_file(scratch / file, test::any_size), "kept") << file;
        EXPECT_TRUE(platform::path_exists(folder));
    }
}

TEST(Win32Files, ReadsUpToItsBoundAndNotAByteMore) {
    // Around nothing, and around the size of one read.
    const std::pair<std::size_t, std::size_t> cases[] = {
        {0, 0}, {0, 1}, {10, 10}, {10, 11}, {65536, 65536}, {65536, 65537}, {65537, 65536},
    };
    for (const auto& [bound, size] : cases) {
        SCOPED_TRACE(std::to_string(size) + " bytes, bound " + std::to_string(bound));
        test::TempDir scratch;
        const std::string file = scratch / "state.json";
        const std::string bytes(size, 'x');
        ASSERT_TRUE(test::write_file(file, bytes));
        auto read = platform::read_file(file, bound);
        if (size <= bound) {
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ(*read, bytes);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), platform::io_error_text(ERROR_FILE_TOO_LARGE));
        }
    }
}

TEST(Win32Files, OnlyAFileOnADiskIsRead) {
    for (std::string device : {"NUL", "\\\\.\\NUL"}) {
        auto read = platform::read_file(device, test::any_size);
        ASSERT_FALSE(read) << device << " gave " << read->size() << " bytes";
        EXPECT_TRUE(read.error().ends_with(" (os error 87)")) << device << ": " << read.error();
    }
}

TEST(Win32Files, FileStandingWhereAFolderShouldBe) {
    test::TempDir scratch;
    ASSERT_TRUE(test::write_file(scratch / "ziz-ivoro", "x"));
    auto made = platform::create_dirs(scratch / "ziz-ivoro");
    ASSERT_FALSE(made);
    EXPECT_TRUE(matches(made.error(), ".+ \\(os error [0-9]+\\)")) << made.error();
    EXPECT_FALSE(platform::create_dirs(scratch / "ziz-ivoro\\below"));
}

// Either way of replacing: a file swapped whole, nothing left beside it; a folder standing where
// the file should be refused and kept.
TEST(Win32Files, ReplacingSwapsAFileWholeAndKeepsAFolderInItsPlace) {
    for (const auto& [name, replace] : replaces) {
        SCOPED_TRACE(name);
        test::TempDir scratch;
        const std::string file = scratch / "state.json";
        ASSERT_TRUE(replace(file, "a longer first content"));
        ASSERT_TRUE(replace(file, "second"));
        EXPECT_EQ(platform::read_file(file, test::any_size), "second");
        EXPECT_EQ(entries(scratch.path), 1);  // no temporary file left

        const std::string folder = scratch / "zuzozora.conf";
        ASSERT_TRUE(platform::create_dirs(folder));
        auto replaced = replace(folder, "new");
        ASSERT_FALSE(replaced);
        EXPECT_TRUE(replaced.error().ends_with(" (os error 5)")) << replaced.error();
        EXPECT_TRUE(GetFileAttributesW(test::wide(folder).c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    }
}

TEST(Win32Files, ReplaceFailsOnAFileWeMayNotWriteAndKeepsIt) {
    test::TempDir scratch;
    const std::string file = scratch / "state.json";
    ASSERT_TRUE(test::write_file(file, "old"));
    SetFileAttributesW(test::wide(file).c_str(), FILE_ATTRIBUTE_READONLY);
    // Wine keeps the attribute as the file's mode, which root (as in CI) may write anyway.
    HANDLE probe = CreateFileW(test::wide(file).c_str(), GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        GTEST_SKIP() << "the read-only attribute does not refuse this user";
    }
    auto replaced = platform::replace_file(file, "new");
    ASSERT_FALSE(replaced);
    EXPECT_TRUE(replaced.error().ends_with(" (os error 5)")) << replaced.error();
    EXPECT_EQ(platform::read_file(file, test::any_size), "old");
}

TEST(Win32Files, ReplaceFailsWhileAnotherHolderLocksTheFile) {
    test::TempDir scratch;
    const std::string file = scratch / "state.json";
    ASSERT_TRUE(test::write_file(file, "old"));
    HANDLE held = CreateFileW(test::wide(file).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto replaced = platform::replace_file(file, "new");
    CloseHandle(held);
    ASSERT_FALSE(replaced);
    EXPECT_TRUE(replaced.error().ends_with(" (os error 32)")) << replaced.error();
    EXPECT_EQ(platform::read_file(file, test::any_size), "old");
}

TEST(Win32Files, OurOpenFilesLockNobodyOut) {
    test::TempDir scratch;
    const std::string file = scratch / "state.json";
    ASSERT_TRUE(test::write_file(file, "old"));
    // Another holder with read, write and delete sharing, as ours are opened.
    HANDLE held = CreateFileW(test::wide(file).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::read_file(file, test::any_size), "old");
    CloseHandle(held);
}

TEST(Win32Protect, RoundTripsAndHidesTheSecret) {
    for (std::string plain : {"", "s3cret-token", "caf\xC3\xA9 \xF0\x9F\x98\x80"}) {
        auto stored = platform::protect(plain);
        ASSERT_TRUE(stored) << stored.error();
        EXPECT_TRUE(stored->starts_with("protected:v1:")) << *stored;
        if (!plain.empty()) {
            EXPECT_EQ(stored->find(plain), std::string::npos);
        }
        EXPECT_TRUE(matches(stored->substr(13), "[A-Za-z0-9+/]+=*")) << *stored;
        EXPECT_EQ(platform::unprotect(*stored), plain);
    }
}

TEST(Win32Protect, PlainPassesAndDamageGivesNothing) {
    EXPECT_EQ(platform::unprotect("plain value"), "plain value");
    EXPECT_EQ(platform::unprotect(""), "");
    auto stored = platform::protect("s3cret-token");
    ASSERT_TRUE(stored);
    std::string damaged = *stored;
    // In the sealed data near the end: Wine checks that part only, not the blob's header.
    char& c = damaged[damaged.size() - 12];
    c = c == 'A' ? 'B' : 'A';
    EXPECT_EQ(platform::unprotect(damaged), std::nullopt);
    EXPECT_EQ(platform::unprotect(stored->substr(0, stored->size() - 8)), std::nullopt);
    EXPECT_EQ(platform::unprotect("protected:v1:"), std::nullopt);
    EXPECT_EQ(platform::unprotect("protected:v1:not*base64"), std::nullopt);
}

TEST(Win32Random, FillsFromTheSystemSource) {
    std::uint8_t a[64] = {}, b[64] = {};
    platform::random_bytes(a);
    platform::random_bytes(b);
    EXPECT_NE(std::string(a, a + 64), std::string(64, '\0'));
    EXPECT_NE(std::string(a, a + 64), std::string(b, b + 64));
}

// Uses most of the stack in one frame, so a smaller stack would overflow here.
__attribute__((noinline)) int deep(std::size_t size) {
    volatile char* block = static_cast<volatile char*>(__builtin_alloca(size));
    for (std::size_t i = 0; i < size; i += 4096) block[i] = 1;
    return block[size / 2];
}

TEST(Win32Thread, ReservesTheAskedStackAndCarriesTheName) {
    const std::size_t size = 8 * 1024 * 1024;
    ULONG_PTR low = 0, high = 0;
    std::wstring name;
    int touched = 0;
    auto ran = platform::run_on_thread("create app manifest", size, [&] {
        GetCurrentThreadStackLimits(&low, &high);
        // Not declared by this MinGW: looked up as the platform layer does.
        using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
        auto get = reinterpret_cast<GetDescription>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
        wchar_t* description = nullptr;
        if (get && SUCCEEDED(get(GetCurrentThread(), &description))) {
            name = description;
            LocalFree(description);
        }
        touched = deep(7 * 1024 * 1024);
    });
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_GE(high - low, size);
    EXPECT_EQ(name, L"create app manifest");
    EXPECT_EQ(touched, 1);
}

TEST(Win32Thread, ExecutablePathIsOurFile) {
    auto path = platform::executable_path();
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->ends_with("\\win32_platform_test.exe")) << *path;
    EXPECT_TRUE(platform::path_exists(*path));
}

// A tunnel service of the test's own, in the prefix's service manager, never started.
struct OwnService {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
    SC_HANDLE service = nullptr;
    explicit OwnService(const std::string& tunnel) {
        if (!manager) return;
        const std::wstring name = L"WireGuardTunnel$" + test::wide(tunnel);
        service = CreateServiceW(manager, name.c_str(), name.c_str(), DELETE,
                                 SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                 SERVICE_ERROR_NORMAL, L"C:\\windows\\system32\\cmd.exe", nullptr,
                                 nullptr, nullptr, nullptr, nullptr);
    }
    void remove() {
        if (service) {
            DeleteService(service);
            CloseServiceHandle(service);
            service = nullptr;
        }
    }
    ~OwnService() {
        remove();
        if (manager) CloseServiceHandle(manager);
    }
};

TEST(Win32Services, TheServiceManagerSaysWhetherATunnelServiceExists) {
    using enum platform::ServicePresence;
    const std::string tunnel = test::unique_name("ziz-test-");
    EXPECT_EQ(platform::tunnel_service_presence(tunnel), absent);
    {
        OwnService own(tunnel);
        ASSERT_TRUE(own.service) << GetLastError();
        EXPECT_EQ(platform::tunnel_service_presence(tunnel), exists);
        EXPECT_EQ(platform::tunnel_service_presence(tunnel + "x"), absent);
        own.remove();
        EXPECT_EQ(platform::tunnel_service_presence(tunnel), absent);
    }
    // A name the manager refuses to look up says nothing for certain.
    EXPECT_EQ(platform::tunnel_service_presence("a\\b"), unknown);
}

std::string instance_check(const std::string& name, const std::string& folder) {
    auto run = platform::run_captured(test::beside_us("instance_check.exe"), {name, folder});
    return run ? run->out : "not run: " + run.error();
}

TEST(Win32InstanceLock, OneHolderPerSessionUntilItEnds) {
    test::TempDir scratch;
    const std::string folder = scratch / "ziz-ivoro";
    const std::string ours = test::unique_name("ziz-test-"), other = test::unique_name("ziz-test-");
    auto held = platform::hold_instance_lock(ours, folder);
    ASSERT_TRUE(held) << held.error();
    EXPECT_TRUE(*held);
    EXPECT_EQ(instance_check(ours, folder), "held");
    // Each of these holds the other name only while it runs.
    EXPECT_EQ(instance_check(other, folder), "ours");
    EXPECT_EQ(instance_check(other, folder), "ours");
    // The mutex alone: a normal start makes no lock file, nor its folder.
    EXPECT_FALSE(platform::path_exists(folder));
}

// The name of the mark taken by an object that is not our mutex, as anyone in the session can.
using Squatter = HANDLE (*)(const std::wstring& name);

HANDLE squatting_event(const std::wstring& name) {
    return CreateEventW(nullptr, TRUE, FALSE, name.c_str());
}

// A mutex whose empty access list lets nobody open it.
HANDLE squatting_mutex(const std::wstring& name) {
    ACL acl;
    SECURITY_DESCRIPTOR descriptor;
    if (!InitializeAcl(&acl, sizeof acl, ACL_REVISION) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, &acl, FALSE))
        return nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    return CreateMutexW(&attributes, FALSE, name.c_str());
}

constexpr std::pair<const char*, Squatter> squatters[] = {
    {"an event", squatting_event},
    {"a mutex we may not open", squatting_mutex},
};

// Whether a process holds the file, sharing nothing.
bool held_open(const std::string& file) {
    HANDLE probe = CreateFileW(test::wide(file).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(probe);
    return false;
}

// A squatter keeps the mutex from being made: the lock file tells the copies apart, also for
// a copy that makes the mutex once the squatter is gone.
TEST(Win32InstanceLock, ASquattedNameFallsBackToTheLockFile) {
    for (const auto& [what, squat] : squatters) {
        SCOPED_TRACE(what);
        test::TempDir scratch;
        const std::string folder = scratch / "ziz-ivoro";
        const std::string name = test::unique_name("ziz-test-");
        const std::string file = folder + "\\" + name + ".lock";
        HANDLE squatter = squat(L"Local\\" + test::wide(name));
        ASSERT_TRUE(squatter) << GetLastError();

        auto holder = platform::spawn_piped(test::beside_us("instance_check.exe"),
                                            {name, folder, "wait"});
        ASSERT_TRUE(holder) << holder.error();
        ASSERT_TRUE(test::wait_until([&] { return held_open(file); }));
        EXPECT_EQ(instance_check(name, folder), "held");
        CloseHandle(squatter);
        EXPECT_EQ(instance_check(name, folder), "held");

        auto held = platform::finish(**holder);
        ASSERT_TRUE(held) << held.error();
        EXPECT_EQ(held->out, "ours");
        ASSERT_TRUE(test::wait_until([&] { return !held_open(file); }));
        EXPECT_EQ(instance_check(name, folder), "ours");
    }
}

// Under Wine no reparse point can be made (FSCTL_SET_REPARSE_POINT is not supported, and a Unix
// link is followed, by its rename too), nor a FIFO renamed: a folder is what can be shown here.
TEST(Win32InstanceLock, AFolderAtTheLockPathIsMovedAsideForAFreshFile) {
    using Make = void (*)(const std::string& path);
    const std::pair<const char*, Make> set_aside_before[] = {
        {"nothing", [](const std::string&) {}},
        {"a file", [](const std::string& path) { test::write_file(path, "older"); }},
        {"an empty folder",
         [](const std::string& path) { CreateDirectoryW(test::wide(path).c_str(), nullptr); }},
    };
    for (const auto& [what, make_older] : set_aside_before) {
        SCOPED_TRACE(std::string(what) + " set aside before");
        test::TempDir scratch;
        const std::string name = test::unique_name("ziz-test-");
        const std::string file = scratch / (name + ".lock");
        ASSERT_TRUE(platform::create_dirs(file));
        ASSERT_TRUE(test::write_file(file + "\\kept", "the user's own"));
        make_older(file + ".damaged");
        HANDLE squatter = squatting_event(L"Local\\" + test::wide(name));
        ASSERT_TRUE(squatter) << GetLastError();
        EXPECT_EQ(instance_check(name, scratch.path), "ours");
        EXPECT_EQ(instance_check(name, scratch.path), "ours");  // the fresh file, not held now
        CloseHandle(squatter);
        const DWORD attributes = GetFileAttributesW(test::wide(file).c_str());
        EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
        EXPECT_EQ(platform::read_file(file + ".damaged\\kept", test::any_size), "the user's own");
    }
}

}  // namespace
