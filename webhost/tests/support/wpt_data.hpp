// Reading the web-platform-tests data files in place, for the conformance
// tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

namespace korv::testing {

// Some files hold lone surrogates ("\uD800" with no partner), which no UTF-8
// text can carry. A string passed to our APIs would have them as U+FFFD, so
// they become that before the JSON is read.
inline std::string replace_lone_surrogates(const std::string& text) {
    auto hex4 = [&](std::size_t at, unsigned& v) {
        if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
        v = 0;
        for (std::size_t k = 2; k < 6; ++k) {
            const char c = text[at + k];
            unsigned d;
            if (c >= '0' && c <= '9') d = unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
            else return false;
            v = v * 16 + d;
        }
        return true;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            out += "\\\\";
            i += 2;
            continue;
        }
        unsigned v = 0;
        if (hex4(i, v) && v >= 0xD800 && v <= 0xDFFF) {
            unsigned lo = 0;
            if (v <= 0xDBFF && hex4(i + 6, lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
                out.append(text, i, 12);
                i += 12;
            } else {
                out += "\\uFFFD";
                i += 6;
            }
            continue;
        }
        out += text[i++];
    }
    return out;
}

// webhost/tests/data/<name>, parsed; a missing file fails the test and
// gives an empty list.
inline nlohmann::json load_wpt(const char* name) {
    const std::string path = std::string(KORV_TESTDATA_DIR) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot open " << path;
        return nlohmann::json::array();
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return nlohmann::json::parse(replace_lone_surrogates(text));
}

}  // namespace korv::testing
