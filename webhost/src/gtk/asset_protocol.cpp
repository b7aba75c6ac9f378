// The asset protocol: serves the application's embedded assets on the
// "webhost" scheme, the application's own origin (webhost://localhost).
#include <string>

#include "gtk/state.hpp"

namespace webhost::detail {
namespace {

// Chosen by suffix alone, case-sensitively: "/app.js" is text/javascript but "/APP.JS" falls to
// application/octet-stream.
const char* content_type(std::string_view path) {
    auto ends = [&](std::string_view ext) {
        return path.size() >= ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0;
    };
    if (ends(".html") || ends(".htm")) return "text/html";
    if (ends(".js") || ends(".mjs")) return "text/javascript";
    if (ends(".css")) return "text/css";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".png")) return "image/png";
    if (ends(".json")) return "application/json";
    if (ends(".wasm")) return "application/wasm";
    if (ends(".ico")) return "image/x-icon";
    return "application/octet-stream";
}

// The policy header of an HTML page: the configured policy with the asset
// set's hashes added to the directives the platform may change.
std::string csp_header(const SecuritySettings& s, const AssetProvider& assets, std::string_view path) {
    // A std::map keeps directives sorted by name, so the output lists them alphabetically whatever
    // order the configuration used.
    std::map<std::string, std::vector<std::string>> directives;
    // Expects s.csp to hold a value; serve calls this only when it does. The text form is split on
    // ';' and then on spaces, and a repeated directive appends to the same list: "script-src a;
    // script-src b" gives script-src a b.
    if (auto* text = std::get_if<std::string>(&*s.csp)) {
        std::string_view rest = *text;
        while (!rest.empty()) {
            auto semi = rest.find(';');
            std::string_view part = rest.substr(0, semi);
            rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
            std::vector<std::string> words;
            std::size_t i = 0;
            while (i < part.size()) {
                while (i < part.size() && part[i] == ' ') ++i;
                std::size_t j = part.find(' ', i);
                if (j == std::string_view::npos) j = part.size();
                if (j > i) words.emplace_back(part.substr(i, j - i));
                i = j;
            }
            if (words.empty()) continue;
            auto& sources = directives[words[0]];
            sources.insert(sources.end(), words.begin() + 1, words.end());
        }
    } else {
        // The map form is taken as it stands.
        directives = std::get<1>(*s.csp);
    }
    // A bool true blocks every change and false allows all; a list names the directives whose
    // sources stay as configured.
    auto may_change = [&](const std::string& d) {
        if (auto* all = std::get_if<bool>(&s.dangerous_disable_asset_csp_modification)) return !*all;
        const auto& keep = std::get<std::vector<std::string>>(s.dangerous_disable_asset_csp_modification);
        return std::find(keep.begin(), keep.end(), d) == keep.end();
    };
    for (const auto& h : assets.asset_csp_hashes(path)) {
        // Any hash that is not a script hash is added to style-src.
        const std::string d = h.kind == CspHash::Kind::Script ? "script-src" : "style-src";
        if (may_change(d)) directives[d].emplace_back(h.source);
    }
    std::string out;
    for (const auto& [d, sources] : directives) {
        if (!out.empty()) out += "; ";
        out += d;
        for (const auto& src : sources) out += " " + src;
    }
    return out;
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    // data is the heap weak_ptr set up at registration; once the application is gone lock yields
    // null and every request is answered not found.
    auto app = static_cast<std::weak_ptr<AppShared>*>(data)->lock();
    std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";
    // The root and an empty path both serve /index.html.
    if (path.empty() || path == "/") path = "/index.html";
    std::optional<std::vector<std::uint8_t>> body;
    if (app && app->context.assets) body = app->context.assets->get_asset(path);
    if (!body) {
        GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path.c_str());
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
        return;
    }
    const gsize size = body->size();
    // g_bytes_new copies the data, so the vector can be freed when this function returns.
    GBytes* bytes = g_bytes_new(body->data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_content_type(response, content_type(path));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);

    // app is non-null here: with no app, body stays empty and the request has already been
    // answered with an error.
    const auto& sec = app->context.config.app.security;
    const bool html = std::string_view(content_type(path)) == "text/html";
    // A header object is built only when there is something to add: configured headers, or a
    // policy for an HTML page.
    if (sec.headers || (html && sec.csp)) {
        SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        if (sec.headers)
            for (const auto& [k, v] : *sec.headers) soup_message_headers_append(h, k.c_str(), v.c_str());
        if (html && sec.csp)
            soup_message_headers_append(h, "Content-Security-Policy", csp_header(sec, *app->context.assets, path).c_str());
        webkit_uri_scheme_response_set_http_headers(response, h);
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// Called when the registration's data is dropped, freeing the weak_ptr that serve reads.
void release(gpointer data) { delete static_cast<std::weak_ptr<AppShared>*>(data); }

}  // namespace

void register_asset_protocol(AppShared& app) {
    // A weak_ptr, so the registration never keeps AppShared alive.
    webkit_web_context_register_uri_scheme(app.web_context, "webhost", serve,
                                           new std::weak_ptr<AppShared>(app.weak_from_this()), release);
    // Pages from https origins may load the application's own files.
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(app.web_context),
                                                          "webhost");
}

}  // namespace webhost::detail
