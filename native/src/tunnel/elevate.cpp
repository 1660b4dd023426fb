#include "platform/command_line.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "tunnel/tunnel.h"

namespace ziz {
namespace {

bool is_typographic_quote(std::string_view s) {
    return s.size() == 3 && s.substr(0, 2) == "\xE2\x80" && static_cast<unsigned char>(s[2]) >= 0x98 &&
           static_cast<unsigned char>(s[2]) <= 0x9B;
}

// PowerShell ends a single-quoted literal at ' and at the typographic quotes U+2018..U+201B
// alike; each one doubled stands for itself.
std::string ps_literal(std::string_view text) {
    std::string out = "'";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') {
            out += "''";
        } else if (is_typographic_quote(text.substr(i, 3))) {
            std::string_view quote = text.substr(i, 3);
            out.append(quote).append(quote);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out + "'";
}

constexpr std::string_view not_installed =
    "WireGuard for Windows isn't installed. Install it from www.wireguard.com/install, then try "
    "again.";

}  // namespace

std::vector<std::string> quote_ps_args(const std::vector<std::string>& texts) {
    std::vector<std::string> literals;
    for (const auto& text : texts) literals.push_back(ps_literal(text));
    return literals;
}

std::string elevation_script(std::string_view program, std::array<std::string_view, 2> args) {
    // Start-Process joins the argument list with blanks and quotes nothing, so each argument
    // carries its own command-line quoting.
    std::vector<std::string> texts;
    for (auto arg : args) texts.push_back(platform::quote_windows_arg(arg));
    std::string list;
    for (const auto& literal : quote_ps_args(texts)) list += (list.empty() ? "" : ",") + literal;
    // -ErrorAction Stop: a declined prompt is otherwise a non-terminating error, and the script
    // would go on to exit 0.
    return "$p = Start-Process -FilePath " + ps_literal(program) + " -ArgumentList " + list +
           " -Verb RunAs -Wait -PassThru -ErrorAction Stop; exit $p.ExitCode";
}

std::expected<void, std::string> run_wireguard_elevated(std::array<std::string_view, 2> args,
                                                        const TunnelTools& tools) {
    const std::string program = tools.find_tool("wireguard");
    // A program found nowhere but as a bare name would be one in the working folder: never run
    // that elevated.
    if (program == wg_file_name(platform::host_os, "wireguard") || !platform::path_exists(program))
        return std::unexpected(std::string(not_installed));

    auto run = platform::run_captured(
        "powershell", {"-NoProfile", "-NonInteractive", "-Command", elevation_script(program, args)});
    if (!run) return std::unexpected(run.error());
    if (run->exit_code == 0) return {};
    return std::unexpected("WireGuard command failed: " +
                           std::string(platform::trim_white_space(platform::utf8_lossy(run->err))));
}

std::expected<void, std::string> uninstall_tunnel(const TunnelTools& tools) {
    // wireguard fails to remove a service that is gone; without this a tunnel removed behind our
    // back would leave the stored flag set for good.
    if (tools.service_presence(TUNNEL_NAME) == platform::ServicePresence::absent) return {};
    return run_wireguard_elevated(UNINSTALL_TUNNEL, tools);
}

}  // namespace ziz
