#include "host/session/json_text.hpp"

#include <algorithm>

namespace orv::host {
namespace {

using nlohmann::json;

// The library's own document builder, stopped at the first failure with where it happened: its parser
// hands out-of-range numbers to the same call as syntax errors, so one place sees them all.
class Builder : public nlohmann::detail::json_sax_dom_parser<json> {
public:
    explicit Builder(json& value) : json_sax_dom_parser(value, false) {}

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
        failure = JsonFailure{position, 1, 0, json_reason(e.what())};
        return false;
    }

    std::optional<JsonFailure> failure;
};

// Line and column of a byte count, as the library numbers them in its syntax errors: a line feed ends a
// line, and the end of the text counts as one more byte read.
void place(std::string_view text, JsonFailure& failure) {
    const std::string_view read = text.substr(0, std::min(failure.byte, text.size()));
    failure.line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
    const std::size_t feed = read.rfind('\n');
    failure.column = feed == std::string_view::npos ? failure.byte : failure.byte - feed - 1;
}

}  // namespace

std::optional<JsonFailure> parse_json(std::string_view text, json& value) {
    value = nullptr;
    Builder builder(value);
    const bool parsed = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true, false);
    if (parsed && !builder.failure) return std::nullopt;
    value = nullptr;
    JsonFailure failure = builder.failure.value_or(JsonFailure{text.size(), 1, 0, "invalid JSON"});
    place(text, failure);
    return failure;
}

std::optional<JsonFailure> json_failure(std::string_view text) {
    json ignored;
    return parse_json(text, ignored);
}

std::string json_reason(std::string_view message) {
    if (message.starts_with("[json.exception.")) {
        const auto end = message.find("] ");
        if (end != std::string_view::npos) message.remove_prefix(end + 2);
    }
    constexpr std::string_view parse_error = "parse error";
    if (message.starts_with(parse_error)) {
        // "parse error at line 1, column 5: why" or "parse error: why".
        const auto colon = message.find(": ");
        if (colon != std::string_view::npos) message.remove_prefix(colon + 2);
    }
    return std::string(message);
}

}  // namespace orv::host
