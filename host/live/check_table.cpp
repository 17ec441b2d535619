#include "host/live/check_table.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "config/native_path.hpp"
#include "host/replay/replay.hpp"
#include "host/session/session.hpp"

namespace orv::host {
namespace {

// Replayed as they were recorded, with no lead-in: that is how orv record checks the input it makes
// fires on its own take.
constexpr std::int64_t check_lead_in_ms = 0;

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

void judge(CheckRow& row) {
    if (row.input.empty()) {
        row.conflicts = row.fired;
        row.pass = row.fired.empty();
        row.verdict = row.pass ? "passes: fires nothing" : "fails: a look-alike fires " + joined(row.fired);
        return;
    }
    for (const std::string& id : row.fired) {
        if (id != row.input) row.conflicts.push_back(id);
    }
    const bool own = std::find(row.fired.begin(), row.fired.end(), row.input) != row.fired.end();
    row.pass = own && row.conflicts.empty();
    if (!own) {
        row.verdict = "fails: does not fire " + row.input;
    } else {
        row.verdict = "passes: fires " + row.input;
    }
    if (!row.conflicts.empty()) row.verdict = (own ? "fails: conflict, also fires " : row.verdict + "; conflict, fires ") + joined(row.conflicts);
}

}  // namespace

bool lookalike_recording(const std::string& file_name) {
    constexpr std::string_view prefix = "lookalike_";
    if (!file_name.starts_with(prefix) || !file_name.ends_with(".jsonl")) return false;
    const std::string number = file_name.substr(prefix.size(), file_name.size() - prefix.size() - 6);
    return !number.empty() && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<CheckRow> check_recordings(const std::string& config_path, const std::string& config_text,
                                       const Configuration& configuration) {
    std::vector<CheckRow> rows;
    const std::filesystem::path folder = format::path_from_utf8(config_path + ".sessions");
    std::error_code ec;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) names.push_back(format::utf8_from_path(it->path().filename()));
    }
    std::sort(names.begin(), names.end());
    ReplaySettings settings;
    settings.quiet = true;
    settings.lead_in_ms = check_lead_in_ms;
    for (const std::string& name : names) {
        CheckRow row;
        row.recording = name;
        if (!lookalike_recording(name)) {
            if (!name.ends_with(".jsonl")) continue;
            const std::string id = name.substr(0, name.size() - 6);
            const bool known = std::any_of(configuration.inputs.begin(), configuration.inputs.end(),
                                           [&id](const Motion& input) { return input.id == id; });
            if (!known) continue;
            row.input = id;
        }
        try {
            const Session session = load_session(config_path + ".sessions/" + name);
            for (const std::string& line : replay(config_path, config_text, session, settings)) {
                const nlohmann::json parsed = nlohmann::json::parse(line);
                if (!parsed.contains("event")) continue;
                const std::string id = parsed["event"].get<std::string>();
                if (std::find(row.fired.begin(), row.fired.end(), id) == row.fired.end()) row.fired.push_back(id);
            }
            judge(row);
        } catch (const std::exception& e) {
            row.pass = false;
            row.verdict = std::string("fails: cannot replay it: ") + e.what();
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace orv::host
