// Bad profiles beside a copy of examples/wave/wave.json named wave.json, each with the message `orv check`
// gives after "<file>: ": the profile tests check each, the docs test finds each in the refusal table.
#pragma once

namespace orv::host::test {

struct ProfileRefusal {
    const char* profile;
    const char* message;
};

inline const ProfileRefusal profile_refusals[] = {
    {R"({ "profile": 1, "configuration": "wave.json", "colour": 1 })", "Unknown profile field: colour"},
    {R"({ "profile": 2, "configuration": "wave.json" })", "profile: must be 1 (the only version of profiles)"},
    {R"({ "profile": 1 })", "configuration: missing: the configuration file to use"},
    {R"({ "profile": 1, "configuration": "wave.json", "keys": "morse" })", "keys: Unknown option: morse (allowed: x11, uinput, print, none)"},
    {R"({ "profile": 1, "configuration": "wave.json", "pointer": {} })",
     "pointer.source: missing: the landmark that moves the pointer"},
    {R"({ "profile": 1, "configuration": "wave.json", "pointer": { "source": "chin" } })",
     "pointer.source: Unknown landmark: chin"},
    {R"({ "profile": 1, "configuration": "wave.json", "pointer": { "source": "nose", "grid": "fixed" } })",
     "pointer.grid: Unknown option: fixed (allowed: live, calibrated)"},
    {R"({ "profile": 1, "configuration": "wave.json", "pointer": { "source": "nose", "area": [ 1, 1, 1, 5 ] } })",
     "pointer.area: must have a width and a height"},
    {R"({ "profile": 1, "configuration": "wave.json", "pointer": { "source": "nose", "filter": { "beta": -1 } } })",
     "pointer.filter.beta: must be between 0 and 100"},
    {R"({ "profile": 1, "configuration": "wave.json", "pointer": { "source": "nose",
         "clicks": [ { "input": "jump" } ] } })",
     "pointer.clicks[0].input: no input \"jump\" in the configuration"},
    {R"({ "profile": 1, "configuration": "wave.json", "pointer": { "source": "nose",
         "clicks": [ { "input": "wave", "button": "double", "hold": true } ] } })",
     "pointer.clicks[0].hold: a double click cannot be held"},
    {R"({ "profile": 1, "configuration": "wave.json", "pointer": { "source": "nose",
         "dwell": { "time_ms": "soon" } } })",
     "pointer.dwell.time_ms: must be a number"},
    {R"({ "profile": 1, "configuration": "wave.json", "programs": { "firefox": "wave.json" } })",
     "programs: must be a list"},
    {R"({ "profile": 1, "configuration": "wave.json", "programs": [ { "configuration": "wave.json" } ] })",
     "programs[0].class: missing: the window class of the program"},
    {R"({ "profile": 1, "configuration": "wave.json", "programs": [ { "class": "firefox" } ] })",
     "programs[0].configuration: missing: the configuration file to use while it is focused"},
    {R"({ "profile": 1, "configuration": "wave.json", "programs": [ { "class": "firefox", "configuration": "wave.json" },
         { "class": "Firefox", "configuration": "wave.json" } ] })",
     "programs[1].class: Firefox is listed twice"},
    {R"({ "profile": 1, "configuration": "wave.json", )", "line 1, column 47: syntax error while parsing"},
};

}  // namespace orv::host::test
