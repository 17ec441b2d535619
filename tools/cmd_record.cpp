#include <iostream>
#include <ostream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "commands.hpp"
#include "config/configuration.hpp"
#include "input/landmark.hpp"
#include "key_map.hpp"
#include "record.hpp"
#include "replay.hpp"

namespace orv::tools {

int run_record(const Options& options, std::ostream& out) {
    for (const std::string& name : options.landmarks) {
        try {
            (void)landmark_index(name);
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("--landmarks: ") + e.what());
        }
    }
    std::int32_t key = 0;
    if (!options.key.empty()) {
        for (const KeyInfo& row : key_map()) {
            if (options.key == row.name) key = row.code;
        }
        if (key == 0) throw std::runtime_error("--key: unknown key \"" + options.key + "\" (orv keys lists them)");
    }
    const Session session = load_session(options.session);
    RecordSettings settings;
    settings.lead_in_ms = options.lead_in_ms;
    settings.generalisation = {options.tolerance, options.merge, static_cast<std::size_t>(options.keep),
                               options.timing};
    RecordResult result = record(session, options.landmarks, options.id, settings);
    if (key != 0) result.configuration.inputs.front().keyboard = {KeyboardAction{KeyboardActionType::shortcut, {key}, ""}};
    const std::string text = serialize_configuration(result.configuration);

    // A recording is only useful if it recognises the movement it was made from.
    const std::vector<std::string> lines = replay("recorded configuration", text, session, {true, options.lead_in_ms});
    const std::string fired = "\"event\":" + nlohmann::json(options.id).dump();
    std::size_t events = 0;
    for (const std::string& line : lines) events += line.find(fired) != std::string::npos ? 1 : 0;
    if (events == 0) {
        const std::string message = "the recorded input does not fire on " + options.session +
                                    " (try --lead-in, --tolerance, --merge or --keep)";
        if (options.strict) throw std::runtime_error(message);
        std::cerr << "orv: warning: " << message << "\n";
    }
    out << text;
    return 0;
}

}  // namespace orv::tools
