// Where the stand-in tunnel manager of this build (native/standins/wireguard.cpp) keeps its
// records: one file per installed tunnel service. On this build that folder is the service
// manager; the stand-in writes it and the platform layer asks it, both through this one
// definition. Plain standard C++, so that the stand-ins can link it on both sides.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace service_records {

// $ZIZ_STANDIN_SERVICES when set and not empty, else $XDG_DATA_HOME/ziz-standins/services,
// else ~/.local/share/ziz-standins/services (the home from $HOME, else the user's account);
// nothing when none of them can be had. Relative XDG_DATA_HOME and HOME values are ignored.
std::optional<std::string> folder();

// The record of the tunnel service of this name in the folder: NAME.conf.
std::string record(const std::string& folder, std::string_view tunnel_name);

}  // namespace service_records
