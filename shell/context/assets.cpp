#include "context.hpp"

namespace korv::context {

webhost::EmbeddedAssetSet embedded_assets() { return webhost::EmbeddedAssetSet(); }

}  // namespace korv::context
