#include "platform/platform.h"
#include "platform/program_search.h"
#include "state/state.h"
#include "tunnel/tunnel.h"

namespace ziz {

std::expected<void, std::string> install_tunnel(std::string_view config_text,
                                                const TunnelTools& tools) {
    const std::string folder = app_data_dir();
    if (auto made = platform::create_dirs(folder); !made) return std::unexpected(made.error());
    const std::string path =
        platform::join_path(platform::host_os, folder, std::string(TUNNEL_NAME) + ".conf");
    // Owner-only and replaced whole: the file holds the private key in the clear, and a link
    // planted in its place must not carry the key elsewhere.
    if (auto written = platform::replace_file_nofollow(path, config_text); !written)
        return std::unexpected(written.error());
    (void)uninstall_tunnel(tools);  // none installed is fine
    return run_wireguard_elevated({"/installtunnelservice", path}, tools);
}

}  // namespace ziz
