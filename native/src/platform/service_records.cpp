#include "platform/service_records.h"

#include <cstdlib>
#include <filesystem>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace service_records {
namespace {

std::optional<std::string> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // A relative value is treated as unset, so the next source is tried.
    if (!value || !std::filesystem::path(value).is_absolute()) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> home() {
    if (auto home = absolute_env("HOME")) return home;
#ifndef _WIN32
    const passwd* pw = getpwuid(getuid());
    // The account's home is used only when it is an absolute path.
    if (pw && pw->pw_dir && pw->pw_dir[0] == '/') return std::string(pw->pw_dir);
#endif
    return std::nullopt;
}

}  // namespace

std::optional<std::string> folder() {
    // Unlike the two below, this value is taken as given, even when relative; only an empty one is
    // skipped.
    if (const char* dir = std::getenv("ZIZ_STANDIN_SERVICES"); dir && *dir) return std::string(dir);
    if (auto data = absolute_env("XDG_DATA_HOME")) return *data + "/ziz-standins/services";
    if (auto home_dir = home()) return *home_dir + "/.local/share/ziz-standins/services";
    return std::nullopt;
}

std::string record(const std::string& folder, std::string_view tunnel_name) {
    // The tunnel name is joined unchecked, so any separator in it lands in the path.
    return folder + "/" + std::string(tunnel_name) + ".conf";
}

}  // namespace service_records
