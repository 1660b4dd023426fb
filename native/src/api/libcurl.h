// libcurl, loaded at run time rather than when the program starts: loading it with its
// dependencies is a noticeable part of the start-up, and nothing needs it before the first
// request. start_loading() (http.h) begins that beside the start-up; load() waits for it.
//
// The functions the client uses are pointers of the same names in this namespace, so the
// client's code calls them as it would call libcurl's own; each is set once load() succeeded.
#pragma once

#include <curl/curl.h>

#include <expected>
#include <string>

namespace ziz::http {

#define ZIZ_CURL_FUNCTIONS(X)                                                                     \
    X(curl_global_init) X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_setopt)                 \
    X(curl_easy_getinfo) X(curl_easy_strerror) X(curl_free) X(curl_slist_append)                   \
    X(curl_slist_free_all) X(curl_multi_init) X(curl_multi_cleanup) X(curl_multi_add_handle)       \
    X(curl_multi_remove_handle) X(curl_multi_perform) X(curl_multi_poll) X(curl_multi_info_read)   \
    X(curl_url) X(curl_url_cleanup) X(curl_url_set) X(curl_url_get) X(curl_easy_escape)           \
    X(curl_strnequal)

#define ZIZ_CURL_POINTER(name) inline decltype(&::name) name = nullptr;
ZIZ_CURL_FUNCTIONS(ZIZ_CURL_POINTER)
#undef ZIZ_CURL_POINTER

// Waits until libcurl is loaded and initialised (loading it now when nothing began that); the
// error says why it cannot be used.
std::expected<void, std::string> load();

}  // namespace ziz::http
