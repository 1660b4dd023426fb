// The shell's own URI scheme: the manifest's assets by exact key, the page's calls (POST),
// and the rule that a view or frame never leaves it.
#include <cstring>
#include <string_view>
#include <utility>

#include "shell/internal.h"

namespace shell {
namespace {

// The web's own types by their extension, so that serving a page needs no look-up in the
// system's MIME database: loading it is a noticeable cost of the page's first request.
std::string mime_type(const char* path, const std::vector<std::uint8_t>& data) {
    // Checked before any guess, so these three extensions are never typed by content: "/app.js"
    // always gives text/javascript.
    static constexpr std::pair<std::string_view, const char*> web_types[] = {
        {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"}};
    for (const auto& [extension, type] : web_types)
        if (std::string_view(path).ends_with(extension)) return type;
    gboolean uncertain = FALSE;
    // Other paths get GLib's guess from the name and the bytes; when no MIME type maps to the
    // guessed content type, the result is application/octet-stream.
    gchar* type = g_content_type_guess(path, data.data(), data.size(), &uncertain);
    gchar* mime = g_content_type_get_mime_type(type);
    std::string result = mime ? mime : "application/octet-stream";
    g_free(mime);
    g_free(type);
    return result;
}

// The configured policy with the script hashes added to its script-src directive.
std::string content_security_policy(const App& app, std::string_view page) {
    // Dereferenced without a check: serve calls this only when a policy is configured.
    std::string csp = *app.manifest.security.csp;
    std::size_t at = csp.find("script-src");
    // Without a script-src directive the policy is returned as it is, with no hashes added.
    if (at == std::string::npos) return csp;
    std::size_t end = csp.find(';', at);
    std::string hashes;
    for (std::string_view hash : asset_script_hashes(app.manifest.assets, page))
        hashes += " " + std::string(hash);
    // The hashes go at the end of the directive, before its semicolon or at the end of the text:
    // "script-src 'self'; img-src x" becomes "script-src 'self' H1 H2; img-src x".
    csp.insert(end == std::string::npos ? csp.size() : end, hashes);
    return csp;
}

// Copies the body into GBytes, wraps it in a stream of known length, sets status, type and
// optional headers, then finishes the request and releases each local reference.
void answer(WebKitURISchemeRequest* request, guint status, const char* reason,
            std::vector<std::uint8_t> body, const std::string& type, SoupMessageHeaders* headers) {
    gsize size = body.size();
    GBytes* bytes = g_bytes_new(body.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    if (headers) webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    App& app = *static_cast<App*>(data);
    // POST requests are the page's calls and go to receive_call, never to the asset table.
    if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") == 0) {
        receive_call(app, request);
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<std::vector<std::uint8_t>> body;
    // Assets are looked up only for URIs on the shell's own scheme and host; anything else, or a
    // request without a path, gets the 404 below.
    if (is_app_uri(webkit_uri_scheme_request_get_uri(request)) && path)
        body = asset_get(app.manifest.assets, path);
    if (!body) {
        static const char text[] = "not found";
        // sizeof text - 1 leaves out the terminating NUL, so the body is exactly the 9 bytes of
        // "not found".
        answer(request, 404, "Not Found", {text, text + sizeof text - 1}, "text/plain", nullptr);
        return;
    }
    std::string type = mime_type(path, *body);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The configured headers go on every asset; for HTML, the generated policy replaces any
    // Content-Security-Policy among them instead of adding a second one.
    for (const auto& [name, value] : app.manifest.security.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (app.manifest.security.csp && type == "text/html")
        soup_message_headers_replace(headers, "Content-Security-Policy",
                                     content_security_policy(app, path).c_str());
    answer(request, 200, "OK", std::move(*body), type, headers);  // takes the headers over
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
    // FALSE leaves response decisions to WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    // Requests to open a new window are always refused.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A frame without a source starts as about:blank, and srcdoc frames take their creator's
    // origin: neither leaves the application.
    bool allowed = is_app_uri(uri) || (uri && (std::strcmp(uri, "about:blank") == 0 ||
                                               std::strcmp(uri, "about:srcdoc") == 0));
    if (allowed)
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

void answer_call(WebKitURISchemeRequest* request, const std::string& json_text) {
    answer(request, 200, "OK", {json_text.begin(), json_text.end()}, "application/json", nullptr);
}

// True only for a parseable URI whose scheme matches exactly, whose host matches ignoring case,
// and that names no port; g_uri_get_port gives -1 when none was given.
bool is_app_uri(const char* uri) {
    if (!uri) return false;
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return false;
    const char* host = g_uri_get_host(parsed);
    bool ours = g_strcmp0(g_uri_get_scheme(parsed), scheme) == 0 && host &&
                g_ascii_strcasecmp(host, scheme_host) == 0 && g_uri_get_port(parsed) == -1;
    g_uri_unref(parsed);
    return ours;
}

void register_scheme(WebKitWebContext* context, App& app) {
    // &app is passed with no destroy notify, so the App must outlive every context that serves
    // requests through it.
    webkit_web_context_register_uri_scheme(context, scheme, serve, &app, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), scheme);
}

void refuse_foreign_navigation(WebKitWebView* view) {
    // No user data: decide_policy works from the decision alone.
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
}

}  // namespace shell
