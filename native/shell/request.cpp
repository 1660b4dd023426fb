/*
 * Settles a page's call through its shared Reply, and reads a string argument from a call's JSON
 * payload. resolve and reject both go through settle, which marks the Reply settled before running
 * its callback, so only the first of them reaches the callback. string_arg checks that the payload
 * is JSON, then that it is an object holding the key, then that the value is a string, and gives
 * each failure the same prefix naming the key and the command.
 */
#include "shell/reply.h"

namespace shell {
namespace {

void settle(const Responder& responder, bool ok, std::string json_text) {
    Reply* reply = responder.reply.get();
    if (!reply || reply->settled) return;
    // Set before the callback runs, so a resolve or reject made from inside the callback does
    // nothing.
    reply->settled = true;
    if (reply->settle) reply->settle(ok, std::move(json_text));
}

// How an unexpected argument value is named in the type error.
std::string describe(const nlohmann::json& value) {
    // For example 3 is named "integer `3`" and 1.5 "floating point `1.5`"; every type not listed,
    // objects included, falls to "map".
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return "boolean `" + value.dump() + "`";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case nlohmann::json::value_t::array: return "sequence";
        default: return "map";
    }
}

}  // namespace

void resolve(const Responder& responder, std::string json_text) {
    settle(responder, true, std::move(json_text));
}

void reject(const Responder& responder, std::string json_text) {
    settle(responder, false, std::move(json_text));
}

std::expected<std::string, std::string> string_arg(const Request& request, std::string_view key) {
    const std::string command = request.command;
    const std::string name(key);
    auto fail = [&](const std::string& error) {
        return std::unexpected("invalid args `" + name + "` for command `" + command + "`: " + error);
    };
    // get_if yields null when the payload holds bytes instead of JSON.
    const auto* args = std::get_if<nlohmann::json>(&request.args);
    if (!args)
        return fail("command " + command + " expected a value for key " + name +
                    " but the IPC call used a bytes payload");
    // A payload that is not an object, an array say, is reported as a missing key too.
    if (!args->is_object() || !args->contains(name))
        return fail("command " + command + " missing required key " + name);
    const nlohmann::json& value = args->at(name);
    if (!value.is_string()) return fail("invalid type: " + describe(value) + ", expected a string");
    return value.get<std::string>();
}

}  // namespace shell
