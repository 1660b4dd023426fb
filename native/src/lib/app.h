// Start-up, the hooks the window shell calls, and the commands the page reaches.
#pragma once

#include <expected>
#include <string>

#include "shell/shell.h"

namespace ziz {

// Builds the shell application and runs its event loop; never returns. A failure before the
// loop starts ends the process with status 101.
[[noreturn]] void start_app();

std::expected<void, std::string> setup_hook(shell::AppHandle& app);
void on_run_event(shell::AppHandle& app, shell::RunEvent event);

// The shell's command handler: true when the request named one of the program's commands.
bool dispatch_command(shell::Request request);

}  // namespace ziz
