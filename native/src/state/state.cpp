#include "state/state.h"

#include <array>

#include <nlohmann/json.hpp>

#include "json/json.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace ziz {
namespace {

// Far beyond any record of ours: a larger file is no state of this program, and is not read.
constexpr std::size_t max_state_bytes = 4 * 1024 * 1024;

std::string state_path() {
    return app_data_dir() + platform::separator(platform::host_os) + "state.json";
}

using Field = std::optional<std::string> State::*;

struct Key {
    std::string_view name;
    Field field;
    bool secret;
};

// The five string fields in the order of the file.
constexpr Key string_keys[] = {
    {"anon_email", &State::anon_email, false},
    {"anon_password", &State::anon_password, true},
    {"token", &State::token, true},
    {"server_id", &State::server_id, false},
    {"private_key", &State::private_key, true},
};

// The record's keys: the five strings, then connected; none is required.
constexpr auto state_keys = [] {
    std::array<json::Key, std::size(string_keys) + 1> keys{};
    for (std::size_t i = 0; i < std::size(string_keys); ++i) keys[i] = {string_keys[i].name};
    keys.back() = {"connected"};
    return keys;
}();

// A field's stored value: null, or the text, protected when it is a secret.
std::expected<nlohmann::ordered_json, std::string> stored_value(
    const std::optional<std::string>& value, bool secret) {
    if (!value) return nullptr;
    // Every text is checked here, in the order of the file, so a secret that is no text fails
    // before its protection as any other field does, and dumping the record cannot throw.
    if (auto text = json::check_text(*value); !text) return std::unexpected(text.error());
    // An empty secret stays an empty string: there is nothing to hide in it.
    if (!secret || value->empty()) return *value;
    auto sealed = platform::protect(*value);
    if (!sealed) return std::unexpected(sealed.error());
    return *sealed;
}

std::expected<std::string, std::string> state_text(const State& state) {
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    for (const auto& key : string_keys) {
        auto value = stored_value(state.*key.field, key.secret);
        if (!value) return std::unexpected(value.error());
        record[key.name] = std::move(*value);
    }
    record["connected"] = state.connected;
    return record.dump(2);
}

}  // namespace

std::string app_data_dir() {
    return platform::roaming_app_data_dir() + platform::separator(platform::host_os) +
           "ziz-ivoro";
}

std::expected<State, std::string> parse_state(std::string_view text) {
    State state;
    auto read = json::parse_record(text, state_keys, [&](json::Cursor& in, std::size_t i) {
        if (i == std::size(string_keys)) return json::read_bool(in, state.connected);
        auto& field = state.*string_keys[i].field;
        if (json::peek(in) == json::Kind::null) return json::skip(in);  // absent
        return json::read_string(in, field.emplace());
    });
    if (!read) return std::unexpected(read.error());
    return state;
}

State load_state() {
    auto text = platform::read_file(state_path(), max_state_bytes);
    if (!text || !platform::utf8_valid(*text)) return State{};
    auto state = parse_state(*text);
    if (!state) return State{};
    // A secret that cannot be turned back (another user's key, a damaged value) is absent.
    for (const auto& key : string_keys) {
        auto& value = (*state).*key.field;
        if (key.secret && value) value = platform::unprotect(*value);
    }
    return *state;
}

std::expected<void, std::string> save_state(const State& state) {
    if (auto made = platform::create_dirs(app_data_dir()); !made) return made;
    auto text = state_text(state);
    if (!text) return std::unexpected(text.error());
    return platform::replace_file(state_path(), *text);
}

}  // namespace ziz
