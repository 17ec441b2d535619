#include "host/pictures/svg.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "config/native_path.hpp"
#include "host/keys/key_map.hpp"

namespace orv::host::svg {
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
    std::ofstream file(format::path_from_utf8(path), std::ios::binary | std::ios::trunc);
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
    // The key table's name, written as a key cap: "page_up" -> "PageUp", "f5" -> "F5", "c" -> "C".
    const KeyInfo* key = key_info(code);
    if (key == nullptr) return "key " + std::to_string(code);
    std::string out;
    bool start = true;
    for (const char* c = key->name; *c != '\0'; ++c) {
        if (*c == '_') {
            start = true;
            continue;
        }
        out += start && *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
        start = false;
    }
    return out;
}

}  // namespace orv::host::svg
