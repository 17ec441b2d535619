#include "host/pictures/svg.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace orv::tools::svg {
namespace {

bool continuation(unsigned char c) { return (c & 0xC0u) == 0x80u; }

// Byte offsets of the starts of the code points of text.
std::vector<std::size_t> code_points(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!continuation(static_cast<unsigned char>(text[i]))) starts.push_back(i);
    }
    return starts;
}

}  // namespace

std::string number(double value) {
    if (!std::isfinite(value)) return "0";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    std::string s = buffer;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                if (c < 0x20 && ch != '\t' && ch != '\n') break;
                if (c == 0x7F) break;
                out += ch;
        }
    }
    return out;
}

Document::Document(double width, double height, std::string_view caption) {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    start_tag("svg", {{"xmlns", "http://www.w3.org/2000/svg"},
                      {"width", number(width)},
                      {"height", number(height)},
                      {"viewBox", "0 0 " + number(width) + " " + number(height)},
                      {"font-family", "DejaVu Sans, Arial, sans-serif"},
                      {"font-size", "11"}});
    out_ += ">\n";
    open_.emplace_back("svg");
    out_ += "<title>" + escape(caption) + "</title>\n";
    rect(0, 0, width, height, {{"fill", "#ffffff"}});
}

void Document::start_tag(std::string_view tag, const Attrs& attrs) {
    out_ += '<';
    out_ += tag;
    for (const Attr& a : attrs) {
        out_ += ' ';
        out_ += a.name;
        out_ += "=\"";
        out_ += escape(a.value);
        out_ += '"';
    }
}

void Document::open(std::string_view tag, const Attrs& attrs) {
    start_tag(tag, attrs);
    out_ += ">\n";
    open_.emplace_back(tag);
}

void Document::close() {
    if (open_.size() <= 1) return;  // the root closes in finish()
    out_ += "</" + open_.back() + ">\n";
    open_.pop_back();
}

void Document::element(std::string_view tag, const Attrs& attrs) {
    start_tag(tag, attrs);
    out_ += "/>\n";
}

void Document::text(double x, double y, std::string_view content, const Attrs& attrs) {
    Attrs all{{"x", number(x)}, {"y", number(y)}};
    all.insert(all.end(), attrs.begin(), attrs.end());
    start_tag("text", all);
    out_ += '>';
    out_ += escape(content);
    out_ += "</text>\n";
}

void Document::rect(double x, double y, double width, double height, const Attrs& attrs) {
    Attrs all{{"x", number(x)}, {"y", number(y)}, {"width", number(width)}, {"height", number(height)}};
    all.insert(all.end(), attrs.begin(), attrs.end());
    element("rect", all);
}

void Document::line(double x1, double y1, double x2, double y2, const Attrs& attrs) {
    Attrs all{{"x1", number(x1)}, {"y1", number(y1)}, {"x2", number(x2)}, {"y2", number(y2)}};
    all.insert(all.end(), attrs.begin(), attrs.end());
    element("line", all);
}

void Document::circle(double cx, double cy, double r, const Attrs& attrs) {
    Attrs all{{"cx", number(cx)}, {"cy", number(cy)}, {"r", number(r)}};
    all.insert(all.end(), attrs.begin(), attrs.end());
    element("circle", all);
}

void Document::title(std::string_view content) { out_ += "<title>" + escape(content) + "</title>\n"; }

std::string Document::finish() {
    while (open_.size() > 1) close();
    if (!open_.empty()) {
        out_ += "</svg>\n";
        open_.clear();
    }
    return out_;
}

void save(const std::string& path, const std::string& document) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) throw std::runtime_error(path + ": cannot write file: " + std::strerror(errno));
    file << document;
    file.flush();
    if (!file) throw std::runtime_error(path + ": cannot write file: " + std::strerror(errno));
}

std::string_view type_colour(ConstraintType type) {
    switch (type) {
        case ConstraintType::required: return "#2a9d4b";
        case ConstraintType::forbidden: return "#d62828";
        case ConstraintType::trigger: return "#f08a00";
        case ConstraintType::interaction: return "#7b4fc9";
    }
    return "#777777";
}

std::string_view type_name(ConstraintType type) {
    switch (type) {
        case ConstraintType::required: return "required";
        case ConstraintType::forbidden: return "forbidden";
        case ConstraintType::trigger: return "trigger";
        case ConstraintType::interaction: return "interaction";
    }
    return "unknown";
}

std::vector<std::string> wrap(std::string_view text, std::size_t columns) {
    std::vector<std::string> lines;
    if (columns == 0) columns = 1;
    while (!text.empty()) {
        const std::vector<std::size_t> starts = code_points(text);
        if (starts.size() <= columns) {
            lines.emplace_back(text);
            break;
        }
        std::size_t cut = starts[columns];  // byte offset of the first code point that does not fit
        const std::size_t space = text.rfind(' ', cut);
        std::size_t next = cut;
        if (space != std::string_view::npos && space > 0) {
            cut = space;
            next = space + 1;
        }
        lines.emplace_back(text.substr(0, cut));
        text.remove_prefix(next);
    }
    if (lines.empty()) lines.emplace_back();
    return lines;
}

std::string shorten(std::string_view text, std::size_t columns) {
    const std::vector<std::size_t> starts = code_points(text);
    if (starts.size() <= columns || columns == 0) return std::string(text);
    return std::string(text.substr(0, starts[columns - 1])) + "\u2026";
}

std::string key_name(std::int32_t code) {
    if (code >= 'A' && code <= 'Z') return std::string(1, static_cast<char>(code));
    if (code >= '0' && code <= '9') return std::string(1, static_cast<char>(code));
    if (code >= 112 && code <= 135) return "F" + std::to_string(code - 111);
    if (code >= 96 && code <= 105) return "Num" + std::to_string(code - 96);
    switch (code) {
        case 8: return "Backspace";
        case 9: return "Tab";
        case 13: return "Enter";
        case 16: return "Shift";
        case 17: return "Ctrl";
        case 18: return "Alt";
        case 19: return "Pause";
        case 20: return "CapsLock";
        case 27: return "Esc";
        case 32: return "Space";
        case 33: return "PageUp";
        case 34: return "PageDown";
        case 35: return "End";
        case 36: return "Home";
        case 37: return "Left";
        case 38: return "Up";
        case 39: return "Right";
        case 40: return "Down";
        case 45: return "Insert";
        case 46: return "Delete";
        case 91: return "LeftWin";
        case 92: return "RightWin";
        case 160: return "LeftShift";
        case 161: return "RightShift";
        case 162: return "LeftCtrl";
        case 163: return "RightCtrl";
        case 164: return "LeftAlt";
        case 165: return "RightAlt";
        case 173: return "VolumeMute";
        case 174: return "VolumeDown";
        case 175: return "VolumeUp";
        case 176: return "NextTrack";
        case 177: return "PrevTrack";
        case 179: return "PlayPause";
        default: return "key " + std::to_string(code);
    }
}

}  // namespace orv::tools::svg
