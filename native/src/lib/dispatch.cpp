#include <optional>
#include <string_view>

#include "json/json.h"
#include "lib/app.h"
#include "lib/commands.h"

namespace ziz {
namespace {

// A command's outcome: its value as compact JSON, or its error message.
using Outcome = std::expected<std::string, std::string>;

std::string server_list_json(const std::vector<Server>& list) {
    std::string out = "[";
    for (const Server& server : list) {
        if (out.size() > 1) out += ',';
        write_server(server, out);
    }
    return out + "]";
}

Outcome run_servers() {
    auto list = servers();
    if (!list) return std::unexpected(list.error());
    return server_list_json(*list);
}

Outcome run_disconnect() {
    auto text = disconnect();
    if (!text) return std::unexpected(text.error());
    return json::quote(*text);
}

Outcome run_connect(const shell::Request& request) {
    auto server_id = shell::string_arg(request, "serverId");
    if (!server_id) return std::unexpected(server_id.error());
    if (auto done = connect(*server_id); !done) return std::unexpected(done.error());
    return "{}";
}

// Runs the command the request names; nothing when it names none of the four.
std::optional<Outcome> run_command(const shell::Request& request) {
    const std::string& name = request.command;
    if (name == "status") return json::quote(status());
    if (name == "servers") return run_servers();
    if (name == "connect") return run_connect(request);
    if (name == "disconnect") return run_disconnect();
    return std::nullopt;
}

// A failure reaches the page as its message in a JSON string, with nothing added.
void send_result(const shell::Responder& responder, const Outcome& outcome) {
    if (outcome)
        shell::resolve(responder, *outcome);
    else
        shell::reject(responder, json::quote(outcome.error()));
}

}  // namespace

bool dispatch_command(shell::Request request) {
    auto outcome = run_command(request);
    if (!outcome) return false;
    send_result(request.responder, *outcome);
    return true;
}

}  // namespace ziz
