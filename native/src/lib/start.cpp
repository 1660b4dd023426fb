#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "api/http.h"
#include "lib/app.h"
#include "lib/commands.h"
#include "manifest/manifest.h"
#include "platform/platform.h"
#include "state/state.h"

namespace ziz {
namespace {

constexpr std::size_t manifest_stack_size = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
    std::fputs((message + "\n").c_str(), stderr);
    std::exit(101);
}

using ManifestSlot = std::optional<std::expected<shell::AppManifest, std::string>>;

// One copy per user: a second one would take the running copy's tunnel down at its start-up
// clean-up while the first window still says connected. When the mark cannot be taken at all,
// nothing says that another copy runs, and the program goes on.
void end_if_another_copy_runs() {
    auto ours = platform::hold_instance_lock(APP_IDENTIFIER, app_data_dir());
    if (!ours || *ours) return;
    std::fputs("ZIZ Ivoro is already running.\n", stderr);
    std::exit(0);
}

}  // namespace

void start_app() {
    end_if_another_copy_runs();
    shell::Builder builder = shell::default_builder();
    builder = shell::setup(builder, setup_hook);
    builder = shell::invoke_handler(builder, dispatch_command);

    auto slot = std::make_shared<ManifestSlot>();
    const shell::EmbeddedAssets& assets = embedded_assets;
    auto work = [slot, &assets] {
        auto manifest = create_app_manifest(assets);
        if (!manifest)
            std::fputs(("thread 'create-manifest' failed: " + manifest.error() + "\n").c_str(),
                       stderr);
        *slot = std::move(manifest);
    };
    if (auto started = platform::run_on_thread("create-manifest", manifest_stack_size, work);
        !started)
        fatal("unable to create thread with 8MiB stack: " + started.error());

    if (!slot->has_value() || !**slot) fatal("the application manifest failed during its creation");
    shell::AppManifest manifest = std::move(***slot);
    slot.reset();

    auto app = shell::build(builder, std::move(manifest));
    if (!app) fatal("error while building the application: " + app.error());

    // The first request needs the HTTP library: it loads while the window and page start. Only
    // now, so that no failure above ends the process while the loader runs.
    http::start_loading();

    shell::run(std::move(*app), on_run_event);
}

std::expected<void, std::string> setup_hook(shell::AppHandle&) {
    cleanup_tunnel();
    return {};
}

void on_run_event(shell::AppHandle&, shell::RunEvent event) {
    if (event == shell::RunEvent::exit_requested) cleanup_tunnel();
    // The process ends after this event: never while the loader is inside the library.
    if (event == shell::RunEvent::exit) http::finish_loading();
}

}  // namespace ziz
