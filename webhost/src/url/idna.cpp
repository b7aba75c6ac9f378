// Domain to ASCII: UTS #46 processing through ICU, with the ASCII fast path.
#include <unicode/uidna.h>

#include <climits>

#include "url/url_internal.hpp"

namespace webhost::url {
namespace detail {
namespace {

const UIDNA* uts46() {
    static const UIDNA* const handle = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* h = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
        return U_FAILURE(status) ? nullptr : h;
    }();
    return handle;
}

// CheckHyphens=false and VerifyDnsLength=false: these findings are not errors.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                         UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                         UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

}  // namespace

Expected<void, ParseError> domain_to_ascii_append(std::string_view domain, Buffer& out) {
    bool ascii = true;
    for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        // An ASCII domain only needs lower-casing.
        if (domain.empty()) return unexpected(ParseError::IdnaError);
        const std::size_t start = out.size();
        out.resize(start + domain.size());
        for (std::size_t i = 0; i < domain.size(); ++i) out[start + i] = ascii_lower(domain[i]);
        return {};
    }
    const UIDNA* idna = uts46();
    if (idna == nullptr || domain.size() > INT_MAX / 4) return unexpected(ParseError::IdnaError);

    char local[256];
    std::string heap;
    char* dest = local;
    int32_t capacity = sizeof local;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), dest, capacity,
                                         &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        heap.resize(static_cast<std::size_t>(len));
        dest = heap.data();
        capacity = len;
        info = UIDNA_INFO_INITIALIZER;
        status = U_ZERO_ERROR;
        len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), dest, capacity,
                                     &info, &status);
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0 || len <= 0) {
        return unexpected(ParseError::IdnaError);
    }
    out.append(dest, static_cast<std::size_t>(len));
    return {};
}

}  // namespace detail

Expected<std::string, ParseError> domain_to_ascii(std::string_view domain) {
    detail::Buffer out;
    if (auto r = detail::domain_to_ascii_append(domain, out); !r) return unexpected(r.error());
    return std::string(std::string_view(out));
}

}  // namespace webhost::url
