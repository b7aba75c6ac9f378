// The web-platform-tests URL Pattern cases (urlpatterntestdata.json), run in
// the way the WPT harness runs them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "../support/wpt_data.hpp"
#include "webhost/url_pattern.hpp"

namespace {

using nlohmann::json;
using namespace webhost;
using namespace webhost::urlpattern;

// Cases that are known not to pass, by index, with the reason.
const std::map<int, std::string> kKnownFailures = {
};

const json& test_data() {
    static const json data = korv::testing::load_wpt("urlpatterntestdata.json");
    return data;
}

// Fixed order of the eight components. The index i used by pattern_component, result_component and
// base_component follows this order, so changing it means changing all three together.
const char* const kComponents[] = {"protocol", "username", "password", "hostname",
                                   "port",     "pathname", "search",   "hash"};

// Only keys present in the JSON are set. Absent keys stay nullopt, which is not the same as an
// explicit empty string. A present key whose value is not a string throws from get.
Init to_init(const json& j) {
    Init init;
    auto get = [&](const char* key, std::optional<std::string>& into) {
        if (j.contains(key)) into = j[key].get<std::string>();
    };
    get("protocol", init.protocol);
    get("username", init.username);
    get("password", init.password);
    get("hostname", init.hostname);
    get("port", init.port);
    get("pathname", init.pathname);
    get("search", init.search);
    get("hash", init.hash);
    get("baseURL", init.baseURL);
    return init;
}

// A JSON string becomes a string input. Anything else, including null or an array, is read as a
// dictionary.
Input to_input(const json& j) {
    if (j.is_string()) return j.get<std::string>();
    return to_init(j);
}

// Index 7 and any index outside 0 to 6 fall through to hash.
const std::string& pattern_component(const UrlPattern& p, int i) {
    switch (i) {
    case 0: return p.protocol();
    case 1: return p.username();
    case 2: return p.password();
    case 3: return p.hostname();
    case 4: return p.port();
    case 5: return p.pathname();
    case 6: return p.search();
    default: return p.hash();
    }
}

// There is no bounds check, so i must be 0 to 7.
const ComponentResult& result_component(const Result& r, int i) {
    const ComponentResult* c[] = {&r.protocol, &r.username, &r.password, &r.hostname,
                                  &r.port,     &r.pathname, &r.search,   &r.hash};
    return *c[i];
}

// A URL getter value, as the harness reads the base URL's components.
std::string base_component(const url::ParsedUrl& u, int i) {
    // Username and password (1 and 2) return "", the same as the default. Search and hash drop
    // their leading '?' or '#', so "?a=1" gives "a=1", and an absent part gives "".
    switch (i) {
    case 0: return std::string(u.scheme());
    case 3: return std::string(u.hostname());
    case 4: return std::string(u.port());
    case 5: return std::string(u.pathname());
    case 6: return u.search().empty() ? "" : std::string(u.search().substr(1));
    case 7: return u.hash().empty() ? "" : std::string(u.hash().substr(1));
    default: return "";
    }
}

// A missing or non-array list returns false rather than throwing, so an absent
// exactly_empty_components behaves like an empty one.
bool contains(const json& list, const std::string& value) {
    if (!list.is_array()) return false;
    for (const auto& v : list)
        if (v == value) return true;
    return false;
}

// Runs one case; returns the failures found (empty when it passes).
std::vector<std::string> run_case(const json& entry) {
    std::vector<std::string> errors;
    const json& args = entry["pattern"];
    std::variant<std::string, Init> input = Init{};
    std::optional<std::string> base;
    Options options;
    // With no constructor arguments, input stays an empty Init.
    if (!args.empty()) {
        if (args[0].is_string()) input = args[0].get<std::string>();
        else input = to_init(args[0]);
    }
    // The constructor's overloads: (input, baseURL, options) and
    // (input, options). A dictionary in the base URL's place becomes the
    // string "[object Object]".
    if (args.size() >= 2) {
        // A string second argument is the base URL, and a third argument, if present, holds the
        // options.
        if (args[1].is_string()) {
            base = args[1].get<std::string>();
            if (args.size() >= 3) options.ignore_case = args[2].value("ignoreCase", false);
        } else if (args.size() == 3) {
            base = "[object Object]";
        } else {
            // Two arguments whose second is not a string: that second argument is the options
            // dictionary, and there is no base.
            options.ignore_case = args[1].value("ignoreCase", false);
        }
    }
    auto created = UrlPattern::create(input, base, options);
    // An expected constructor error ends the case here, and no component or match checks follow.
    const bool expect_error = entry.contains("expected_obj") && entry["expected_obj"] == "error";
    if (expect_error) {
        if (created) errors.push_back("constructor did not fail");
        return errors;
    }
    if (!created) {
        errors.push_back("constructor failed: " + created.error());
        return errors;
    }
    const UrlPattern& pattern = *created;
    // value() supplies an empty object or array when the key is absent, so later lookups on them
    // never throw.
    const json expected_obj = entry.value("expected_obj", json::object());
    const json empty_components = entry.value("exactly_empty_components", json::array());

    // The base URL for defaults comes from the dictionary's baseURL, or else from a string second
    // argument. If the base fails to parse, base_url stays unset and components fall back to "*".
    std::optional<url::ParsedUrl> base_url;
    if (!args.empty() && args[0].is_object() && args[0].contains("baseURL")) {
        if (auto b = url::parse(args[0]["baseURL"].get<std::string>())) base_url = *b;
    } else if (args.size() > 1 && args[1].is_string()) {
        if (auto b = url::parse(args[1].get<std::string>())) base_url = *b;
    }
    // For each component, the components ranked before it. If the input dictionary sets any of
    // them, this component defaults to "*" instead of the base URL's value. Username and password
    // list none, so they never take that branch.
    static const std::map<std::string, std::vector<std::string>> earlier = {
        {"protocol", {}},
        {"hostname", {"protocol"}},
        {"port", {"protocol", "hostname"}},
        {"username", {}},
        {"password", {}},
        {"pathname", {"protocol", "hostname", "port"}},
        {"search", {"protocol", "hostname", "port", "pathname"}},
        {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
    };
    for (int i = 0; i < 8; ++i) {
        const std::string name = kComponents[i];
        std::string expected;
        if (expected_obj.contains(name)) {
            expected = expected_obj[name].get<std::string>();
        } else if (contains(empty_components, name)) {
            expected = "";
        } else if (!args.empty() && args[0].is_object() && args[0].contains(name) &&
                   !args[0][name].get<std::string>().empty()) {
            expected = args[0][name].get<std::string>();
        } else if (!args.empty() && args[0].is_object() && [&] {
                       for (const auto& e : earlier.at(name))
                           if (args[0].contains(e)) return true;
                       return false;
                   }()) {
            expected = "*";
        } else if (base_url && name != "username" && name != "password") {
            expected = base_component(*base_url, i);
        } else {
            expected = "*";
        }
        const std::string& actual = pattern_component(pattern, i);
        if (actual != expected)
            errors.push_back("component " + name + ": got '" + actual + "', expected '" + expected + "'");
    }
    // Cases without expected_match check only construction and components.
    if (!entry.contains("expected_match")) return errors;

    const json& inputs_json = entry.value("inputs", json::array());
    Input test_input = Init{};
    std::optional<std::string> test_base;
    // inputs[0] is the URL string or dictionary to match, and inputs[1] is an optional base
    // string.
    if (!inputs_json.empty()) test_input = to_input(inputs_json[0]);
    if (inputs_json.size() > 1) test_base = inputs_json[1].get<std::string>();

    const json& expected_match = entry["expected_match"];
    // Both calls run on the same input so each can be checked against the one expectation.
    auto tested = pattern.test(test_input, test_base);
    auto executed = pattern.exec(test_input, test_base);
    if (expected_match == "error") {
        if (tested) errors.push_back("test() did not fail");
        if (executed) errors.push_back("exec() did not fail");
        return errors;
    }
    if (!tested || !executed) {
        // Reports test's error if test failed, otherwise exec's.
        errors.push_back("test()/exec() failed: " + (tested ? executed.error() : tested.error()));
        return errors;
    }
    // A null expected_match means no match, so test must be false. Any other non-error value means
    // it must be true.
    if (*tested != !expected_match.is_null()) errors.push_back(std::string("test() gave ") + (*tested ? "true" : "false"));
    if (expected_match.is_null()) {
        if (executed->has_value()) errors.push_back("exec() matched");
        return errors;
    }
    if (!executed->has_value()) {
        errors.push_back("exec() gave no match");
        return errors;
    }
    const Result& r = **executed;
    // Without its own inputs list, expected_match requires exec to echo the case's inputs.
    const json expected_inputs = expected_match.contains("inputs") ? expected_match["inputs"] : inputs_json;
    if (r.inputs.size() != expected_inputs.size()) errors.push_back("inputs size differs");
    else
        for (std::size_t k = 0; k < r.inputs.size(); ++k)
            if (!(r.inputs[k] == to_input(expected_inputs[k]))) errors.push_back("inputs[" + std::to_string(k) + "] differs");
    for (int i = 0; i < 8; ++i) {
        const std::string name = kComponents[i];
        json exp;
        if (expected_match.contains(name)) {
            exp = expected_match[name];
        } else {
            // A component missing from expected_match is expected to have empty input and a group
            // "0" equal to "". Components listed as exactly empty have no groups at all.
            exp = {{"input", ""}, {"groups", json::object()}};
            if (!contains(empty_components, name)) exp["groups"]["0"] = "";
        }
        const ComponentResult& c = result_component(r, i);
        if (c.input != exp["input"].get<std::string>())
            errors.push_back("exec " + name + ".input: got '" + c.input + "', expected '" + exp["input"].get<std::string>() + "'");
        // Groups are compared as ordered maps, so their order does not matter. A JSON null maps to
        // nullopt, shown as "undefined".
        std::map<std::string, std::optional<std::string>> got, want;
        for (const auto& [k, v] : c.groups) got[k] = v;
        for (const auto& [k, v] : exp["groups"].items())
            want[k] = v.is_null() ? std::nullopt : std::optional<std::string>(v.get<std::string>());
        if (got != want) {
            std::string g;
            for (const auto& [k, v] : got) g += k + "=" + (v ? "'" + *v + "'" : "undefined") + " ";
            errors.push_back("exec " + name + ".groups differ: got " + g);
        }
    }
    return errors;
}

TEST(UrlPatternWpt, AllCases) {
    const json& data = test_data();
    // Guards against a changed data file, since the known-failure indices depend on this count and
    // order.
    ASSERT_EQ(data.size(), 369u);
    int passed = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto errors = run_case(data[i]);
        const auto known = kKnownFailures.find(static_cast<int>(i));
        if (errors.empty()) {
            ++passed;
            // A listed case that now passes fails the test, which keeps the list exact.
            EXPECT_TRUE(known == kKnownFailures.end()) << "case " << i << " passes now; drop it from the known failures";
            continue;
        }
        // Listed cases that still fail are skipped without a report.
        if (known != kKnownFailures.end()) continue;
        std::string all;
        for (const auto& e : errors) all += "\n  " + e;
        ADD_FAILURE() << "case " << i << ": " << data[i].dump() << all;
    }
    // The summary is printed whether or not any case failed.
    std::printf("URL Pattern conformance: %d of %zu cases pass, %zu known failures\n", passed, data.size(),
                kKnownFailures.size());
}

}  // namespace
