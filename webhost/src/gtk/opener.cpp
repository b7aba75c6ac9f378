// The link-opener service.
#include "webhost/opener.hpp"

namespace korv_embedded {
extern const std::string_view js_opener_click;
}

namespace webhost {
namespace {

class LinkOpener final : public Service {
public:
    explicit LinkOpener(bool open_links) : open_links_(open_links) {}
    std::string_view name() const override { return "opener"; }
    std::vector<std::string_view> page_scripts() const override {
        if (!open_links_) return {};
        return {korv_embedded::js_opener_click};
    }

private:
    bool open_links_;
};

}  // namespace

std::unique_ptr<Service> make_link_opener(bool open_links) { return std::make_unique<LinkOpener>(open_links); }

}  // namespace webhost
