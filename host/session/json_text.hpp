// JSON text that comes from outside (session lines, page frames, configuration files) parsed so that every
// failure of the JSON library, whatever its kind (a syntax error, a number beyond the range of a double),
// is a value with its place and reason instead of an exception the caller must know to catch.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orv::host {

struct JsonFailure {
    std::size_t byte = 0;    // bytes the parser had read when it stopped, as the library counts them
    std::size_t line = 1;    // where that is, counted from 1
    std::size_t column = 0;  // bytes read on that line
    std::string reason;      // the library's explanation without its code and place
};

// Parses the whole text strictly (nothing may follow the value). Empty on success, with the value in
// `value`; otherwise the first failure, and `value` is null.
std::optional<JsonFailure> parse_json(std::string_view text, nlohmann::json& value);

// The first failure of the text as JSON, if any.
std::optional<JsonFailure> json_failure(std::string_view text);

// The JSON library's message without its code ("[json.exception.out_of_range.406] ") and, for a syntax
// error, without its place ("parse error at line 1, column 5: ").
std::string json_reason(std::string_view message);

}  // namespace orv::host
