#include "context.hpp"

// The packed web assets of ../src, generated at build time.
namespace korv_embedded {
webhost::EmbeddedAssetSet make_asset_set();
}

namespace korv::context {

webhost::EmbeddedAssetSet embedded_assets() { return korv_embedded::make_asset_set(); }

}  // namespace korv::context
