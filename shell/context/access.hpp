// The application's access-control data: the permission manifests and the
// grants that let pages in the window `main` call commands.
#pragma once

#include "webhost/fatal.hpp"

#include "webhost/acl.hpp"

namespace korv::context {

// The twelve permission manifests: the application's own `__app-acl__` and
// the permission sets of the platform's core services and the link opener.
webhost::ManifestMap build_manifests();

// The grants of the window `main`: the core default groups and the opener's
// defaults for local content; the core default groups, the web-view and
// window creation commands and the application's three commands for local
// content and the four remote origins. Resolved over `manifests`; a pattern
// that does not compile is a fatal error reported at `where`.
webhost::ResolvedAccess build_resolved_access(const webhost::ManifestMap& manifests,
                                              webhost::SourceLocation where = webhost::SourceLocation::current());

// The same, resolved over a fresh build_manifests().
webhost::ResolvedAccess build_resolved_access(webhost::SourceLocation where = webhost::SourceLocation::current());

}  // namespace korv::context
