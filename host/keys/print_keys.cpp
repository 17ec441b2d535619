// The print back end: every key down or up and every text as one JSON line, for replays and tests.
#include <cstdint>
#include <string>
#include <utility>

#include "host/keys/key_output.hpp"

namespace orv::host {
namespace {

class PrintOutput final : public KeyOutput {
public:
    explicit PrintOutput(LineSink lines) : lines_(std::move(lines)) { line_.reserve(256); }
    const char* name() const noexcept override { return "print"; }
    bool reaches_desktop() const noexcept override { return false; }
    bool sends(const KeyInfo&) const noexcept override { return true; }
    bool types(char32_t) const noexcept override { return true; }

    void key(const KeySource& source, const KeyInfo& key, bool down) noexcept override {
        try {
            begin(source);
            line_ += ",\"key\":\"";
            line_ += key.name;
            line_ += "\",\"code\":";
            append_number(key.code);
            line_ += down ? ",\"down\":true}" : ",\"down\":false}";
            lines_(line_);
        } catch (...) {  // a line that cannot be written is lost, never thrown into the frame loop
        }
    }

    void text(const KeySource& source, const PreparedText& text) noexcept override {
        try {
            begin(source);
            line_ += ",\"text\":";
            line_ += text.json;
            line_ += '}';
            lines_(line_);
        } catch (...) {
        }
    }

private:
    void begin(const KeySource& source) {
        line_.assign("{\"t_ms\":");
        append_number(source.t_ms);
        line_ += ",\"input\":";
        line_ += source.input_json;
    }
    void append_number(std::int64_t value) {
        char digits[24];
        std::size_t n = 0;
        const bool negative = value < 0;
        std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative) line_ += '-';
        while (n > 0) line_ += digits[--n];
    }

    LineSink lines_;
    std::string line_;
};

}  // namespace

std::unique_ptr<KeyOutput> print_key_output(LineSink lines) { return std::make_unique<PrintOutput>(std::move(lines)); }

}  // namespace orv::host
