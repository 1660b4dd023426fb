/*
 * Loads libcurl at run time, at most once, and gives every caller the same outcome. load_now opens
 * the library, sets each function pointer listed in ZIZ_CURL_FUNCTIONS, then runs
 * curl_global_init. start_loading runs load_now through call_once into a shared future, on its own
 * thread where one can be had. load() and finish_loading only wait on that future.
 */
#include "api/libcurl.h"

#include <chrono>
#include <future>
#include <mutex>
#include <system_error>

#include "api/http.h"
#include "platform/platform.h"

namespace ziz::http {
namespace {

// The library's file name: its ABI has kept this version since 2006.
constexpr const char* library_name = "libcurl.so.4";

std::expected<void, std::string> load_now() {
    auto library = platform::load_library(library_name);
    // A missing function ends the load at its name; the pointers already resolved stay set.
    if (!library) return std::unexpected(library.error());
#define ZIZ_CURL_RESOLVE(name)                                                                    \
    name = reinterpret_cast<decltype(name)>(platform::library_function(*library, #name));         \
    if (!name) return std::unexpected(std::string(library_name) + " has no " #name);
    ZIZ_CURL_FUNCTIONS(ZIZ_CURL_RESOLVE)
#undef ZIZ_CURL_RESOLVE
    if (CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT); result != CURLE_OK)
        return std::unexpected(curl_easy_strerror(result));
    return {};
}

std::once_flag started;
std::shared_future<std::expected<void, std::string>> loaded;

}  // namespace

void start_loading() {
    std::call_once(started, [] {
        try {
            loaded = std::async(std::launch::async, load_now).share();
        } catch (const std::system_error&) {
            // No thread to spare: the first request loads it.
            loaded = std::async(std::launch::deferred, load_now).share();
        }
    });
}

void finish_loading() {
    // Waiting on a deferred load would run it here, so it is left to the first load() instead.
    if (loaded.valid() && loaded.wait_for(std::chrono::seconds(0)) != std::future_status::deferred)
        loaded.wait();
}

std::expected<void, std::string> load() {
    start_loading();
    // Every call gets the one stored result, a failure included; a failed load is never tried
    // again.
    return loaded.get();
}

}  // namespace ziz::http
