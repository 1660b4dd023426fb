// The records and texts the state store tests of both sides write and expect.
#pragma once

#include <string>

#include "state/state.h"

namespace test {

// What a save of the default record writes: two-space JSON, no line feed at the end.
inline const std::string default_state_text =
    "{\n"
    "  \"anon_email\": null,\n"
    "  \"anon_password\": null,\n"
    "  \"token\": null,\n"
    "  \"server_id\": null,\n"
    "  \"private_key\": null,\n"
    "  \"connected\": false\n"
    "}";

// The protected form a state.json text holds for the secret under key ("token").
inline std::string protected_value(const std::string& text, const std::string& key) {
    const std::string value = text.substr(text.find("protected:v1:", text.find("\"" + key + "\"")));
    return value.substr(0, value.find('"'));
}

inline ziz::State full_record() {
    return ziz::State{"anon-0123456789abcdef@anon.zeridiza.example",
                      "0123456789abcdef0123456789abcdef", "session-token-value", "fra-1",
                      "cHJpdmF0ZS1rZXktdmFsdWUtb2YtMzItYnl0ZXM=", true};
}

}  // namespace test
