// Access control: permission manifests, resolved command grants and the
// access authority that checks every command request.
#pragma once

namespace webhost {

// Filled in by the access-control work; the context holds one.
class AccessAuthority {
public:
    AccessAuthority() = default;
};

}  // namespace webhost
