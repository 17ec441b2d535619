// A host profile: the document beside a configuration that says how a host acts on it. The library's
// configuration stays as it is (its schema refuses unknown fields); a profile names its configuration by
// a path relative to itself and adds what only a host does: which key output, and the pointer. A profile
// is told apart from a configuration by its top-level "profile": 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::host {

// Where the pointer's source point lives: a body landmark (0..33) or a hand landmark (0..20) of one hand.
struct PointerSource {
    bool hand = false;
    std::int32_t landmark = 0;  // body landmark index, or hand landmark index when `hand`
    std::uint32_t side = 0;     // hand: 0 left, 1 right (the library's sides)
};

enum class PointerMapping { absolute, joystick };
enum class PointerButton { left, right, middle };

// The One Euro filter (Casiez et al. 2012): the cutoff frequency grows with the speed, so the pointer is
// steady at rest and quick in motion.
struct OneEuroSettings {
    double min_cutoff_hz = 1.0;  // cutoff at rest: lower is steadier and slower
    double beta = 0.5;           // cutoff added per unit of speed (grid cells per second): higher is quicker
    double derivative_cutoff_hz = 1.0;
};

struct ClickBinding {
    std::size_t input = 0;  // index into the configuration's inputs
    std::string input_id;
    PointerButton button = PointerButton::left;
    bool twice = false;  // a double click
    bool hold = false;   // the button is down while the input is active (a drag)
};

struct ScrollBinding {
    std::size_t input = 0;
    std::string input_id;
    int lines = 0;  // positive scrolls down
};

struct DwellSettings {
    double radius = 0.02;      // screen fraction the pointer must stay within
    std::int64_t time_ms = 1000;
    PointerButton button = PointerButton::left;
};

struct PointerSettings {
    PointerSource source;
    bool calibrated_grid = false;  // "grid": "calibrated" (else the live grid)
    PointerMapping mapping = PointerMapping::absolute;
    // absolute: the grid rectangle [left, top, right, bottom] mapped onto the whole screen; left > right
    // mirrors it.
    double area[4] = {2.0, 0.0, 7.0, 5.0};
    // joystick: the rest point in grid cells (absent: where the point is when tracking starts), the dead
    // zone around it in cells, the speed in screens per second at one cell past the dead zone, and the
    // exponent of the gain curve.
    std::optional<double> rest[2];
    double dead_zone = 0.3;
    double speed = 0.5;
    double curve = 1.5;
    OneEuroSettings filter;
    std::vector<ClickBinding> clicks;
    std::vector<ScrollBinding> scrolls;
    std::optional<DwellSettings> dwell;
    std::optional<std::size_t> pause;  // an input whose each event pauses or resumes the pointer
    std::string pause_id;
};

// A configuration used while a program's window is focused (X11: the window's WM_CLASS, either of its
// two names, in any case).
struct ProgramConfiguration {
    std::string window_class;
    std::string configuration_path;  // resolved against the profile's folder
};

struct Profile {
    std::string path;                // the profile's own file, as given
    std::string configuration_path;  // resolved against the profile's folder
    std::optional<std::string> keys;  // the key output's name, as --keys spells it
    std::optional<PointerSettings> pointer;
    std::vector<ProgramConfiguration> programs;  // first match wins; none: the configuration above
};

// Whether a document is a profile (a JSON object with "profile"); false for anything else.
bool is_profile(std::string_view text) noexcept;
// Reads a profile and checks the input ids it names against its configuration's `configuration_text`.
// Refusals are std::runtime_error "<path>: <place>: <message>" as a configuration's are.
Profile parse_profile(const std::string& path, const std::string& text,
                      const std::string& configuration_text);
// The configuration path a profile names, for reading before parse_profile; refused as parse_profile does.
std::string profile_configuration_path(const std::string& path, const std::string& text);

// What a command given CONFIG-or-PROFILE works from: the profile when it is one, and the configuration
// (the file itself, or the one the profile names) with its text, already accepted by the library.
struct ProfiledConfiguration {
    std::optional<Profile> profile;
    std::string configuration_path;
    std::string configuration_text;
};
// Reads either; throws std::runtime_error naming the file and the field of the first refusal.
ProfiledConfiguration read_configuration_or_profile(const std::string& path);

// Reads each of the profile's program configurations and has the library accept it; throws
// std::runtime_error as a configuration file is refused, under that file's name.
void check_programs(const Profile& profile);

const char* button_name(PointerButton button) noexcept;
// Whether two window class names are the same, ASCII letters in any case (X11 class names are ASCII).
bool same_window_class(std::string_view a, std::string_view b) noexcept;

}  // namespace orv::host
