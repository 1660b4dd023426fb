// What stands behind a Responder: the one way back to the page's pending call.
#pragma once

#include <functional>
#include <string>

#include "shell/shell.h"

namespace shell {

struct Reply {
    // Called at most once, with true and the value to resolve with, or false and the value to
    // reject with (each a JSON text).
    std::function<void(bool ok, std::string json_text)> settle;
    bool settled = false;
};

inline Responder make_responder(std::function<void(bool, std::string)> settle) {
    return Responder{std::make_shared<Reply>(Reply{std::move(settle)})};
}

}  // namespace shell
