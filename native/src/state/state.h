// The State record, everything the program remembers, kept in state.json.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ziz {

struct State {
    std::optional<std::string> anon_email;
    std::optional<std::string> anon_password;  // protected in the file
    std::optional<std::string> token;          // protected in the file
    std::optional<std::string> server_id;
    std::optional<std::string> private_key;    // protected in the file
    bool connected = false;

    bool operator==(const State&) const = default;
};

// The application-data folder: the user's roaming application-data folder (or the
// temporary-files folder) and "ziz-ivoro". Worked out anew on every call; creates nothing.
std::string app_data_dir();

// The stored record; the default record when state.json is missing, unreadable or malformed.
State load_state();

// Reads the text of state.json, secrets as stored.
std::expected<State, std::string> parse_state(std::string_view text);

// Writes the whole record to state.json; the error is the system's or the JSON writer's text.
std::expected<void, std::string> save_state(const State& state);

}  // namespace ziz
