// The command bridge's decisions, apart from the engine: which document a
// web view shows, what a call from it may claim as its origin, and the texts
// a refused or unknown call is answered with. The backend feeds it the
// engine's events and the calls' fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "webhost/acl.hpp"
#include "webhost/url.hpp"

namespace webhost::detail {

// The scheme of the application's own pages: local content.
inline constexpr std::string_view local_scheme = "webhost";

// The document a web view shows, as the bridge judges the calls it sends.
// Updated when a load commits or fails; loop thread only.
struct ShownDocument {
    std::string url;                    // as committed; empty before the first commit
    std::optional<url::ParsedUrl> page;  // `url` parsed; none when it does not parse
    std::optional<CallerOrigin> origin;  // what `url` grants its own calls
    bool error_page = false;            // the engine's page for a failed load
    std::string failed;                 // a load of this URL failed: its error page commits next

    // A load committed `uri` (the view's URL at the commit).
    void committed(std::string uri);
    // A load of `uri` failed and the engine shows its error page for it
    // (failures that leave the old document in place are not reported).
    void load_failed(std::string uri) { failed = std::move(uri); }
};

// Scheme, host and port: what a document cannot change in its own URL. The
// user info is not compared: it neither lends nor takes away rights.
bool same_origin(const url::ParsedUrl& a, const url::ParsedUrl& b);

// What a page at `page` is, as a caller: local content or a remote page.
CallerOrigin origin_of(const url::ParsedUrl& page);

// The caller's origin for a call that the bridge's world sent with
// `sent_from`: the URL of its own document as it read it when the page made
// the call. The page controls its own world, never the bridge's, so that URL
// names the document that sent the call. It counts only while that document
// is the one the view has committed, and never for the engine's error page:
// a pending, redirected, failed or cancelled load has no say. Null: refused.
const CallerOrigin* sender_origin(const ShownDocument& shown, const std::string& sent_from,
                                  std::optional<CallerOrigin>& scratch);

// The answer to a call that no service or handler takes.
std::string not_found_message(std::string_view key);

}  // namespace webhost::detail
