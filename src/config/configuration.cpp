#include "config/configuration.hpp"

#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/atomic_file.hpp"
#include "config/configuration_error.hpp"
#include "config/json_model.hpp"
#include "config/motion_validation.hpp"

namespace orv {
namespace {

using nlohmann::json;

// One read of one byte more than the limit tells a file of exactly 1 MiB from a longer one
// without asking for its size.
std::string read_document(const std::filesystem::path& path) {
    format::detail::FileStart file = format::detail::read_file_start(path, max_document_bytes + 1);
    if (!file.opened) throw std::runtime_error("Cannot open configuration");
    if (file.failed || file.text.size() > max_document_bytes) {
        throw std::runtime_error("Configuration read failed or exceeds 1 MiB");
    }
    return std::move(file.text);
}

// The document's "schema_version" must be the integer 2; a failure names the key as its place, except
// for a document that is not an object at all.
void check_schema_version(const json& document) {
    const json* version = nullptr;
    try {
        version = &document.at("schema_version");
    } catch (const json::type_error& e) {
        throw Located<json::type_error>(e, "");
    } catch (const json::out_of_range& e) {
        throw Located<json::out_of_range>(e, "schema_version");
    }
    const auto refuse = [](const char* message) {
        throw Located<std::runtime_error>(std::runtime_error(message), "schema_version");
    };
    if (!version->is_number_integer()) refuse("schema_version must be an integer");
    const bool is_two = version->is_number_unsigned() ? version->get<std::uint64_t>() == 2
                                                      : version->get<std::int64_t>() == 2;
    if (!is_two) refuse("schema_version is out of range");
}

}  // namespace

Configuration parse_configuration(std::string_view text) {
    if (text.size() > max_document_bytes) throw std::runtime_error("Configuration exceeds 1 MiB");
    // A well-formed document is read straight from the text; anything else takes the checked path
    // below, which finds the first problem in its order and says where it is.
    {
        Configuration configuration;
        if (format::detail::read_v2_events(text, configuration)) {
            validate(configuration);
            return configuration;
        }
    }
    // Containers report their own depth, keys and values one more than their container.
    const json::parser_callback_t limit_depth = [](int depth, json::parse_event_t, json&) {
        if (depth > max_document_depth) throw std::runtime_error("Configuration nesting exceeds 32 levels");
        return true;
    };
    const json document = json::parse(text.begin(), text.end(), limit_depth, true, false);
    check_schema_version(document);
    return format::detail::read_v2(document);
}

Configuration load_configuration(const std::filesystem::path& path) {
    return parse_configuration(read_document(path));
}

std::string serialize_configuration(const Configuration& configuration) {
    validate(configuration);
    std::string text;
    format::detail::render_v2(configuration, text);
    text += '\n';
    if (text.size() > max_document_bytes) throw std::runtime_error("Saved configuration exceeds 1 MiB");
    return text;
}

void save_configuration(const Configuration& configuration, const std::filesystem::path& path) {
    format::detail::replace_document(path, serialize_configuration(configuration));
}

}  // namespace orv
