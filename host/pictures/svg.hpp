// SVG drawing: a small writer for SVG documents as text, and the drawing vocabulary the orv pictures share
// (colours of constraint types, text wrapping, key names). Used by `orv draw` and `orv replay --timeline`.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/model.hpp"

namespace orv::host::svg {

// One attribute; values are escaped when written.
struct Attr {
    std::string name;
    std::string value;
};
using Attrs = std::vector<Attr>;

// Number as SVG text: at most two decimals, no trailing zeros ("12", "3.5", "-0.25").
std::string number(double value);
// Text with &, <, >, " and ' escaped, and control characters other than tab and line feed dropped
// (they cannot appear in XML 1.0).
std::string escape(std::string_view text);

// An SVG document built element by element. Coordinates are pixels; the document has a white background.
class Document {
public:
    Document(double width, double height, std::string_view caption);

    void open(std::string_view tag, const Attrs& attrs = {});  // <tag ...>, closed by close()
    void close();
    void element(std::string_view tag, const Attrs& attrs);  // <tag .../>
    void text(double x, double y, std::string_view content, const Attrs& attrs = {});

    void rect(double x, double y, double width, double height, const Attrs& attrs);
    void line(double x1, double y1, double x2, double y2, const Attrs& attrs);
    void circle(double cx, double cy, double r, const Attrs& attrs);
    // <title> of the element just opened: the tooltip a browser shows.
    void title(std::string_view content);

    // The finished document; closes any element still open.
    std::string finish();

private:
    void start_tag(std::string_view tag, const Attrs& attrs);

    std::string out_;
    std::vector<std::string> open_;
};

// Writes a finished document to a file; throws std::runtime_error "<path>: cannot write file: <reason>".
void save(const std::string& path, const std::string& document);

// Fill colour of each constraint type, shared by every picture and its legend.
std::string_view type_colour(ConstraintType type);
std::string_view type_name(ConstraintType type);

// Splits text into lines of at most `columns` characters (UTF-8 code points), at spaces where possible.
std::vector<std::string> wrap(std::string_view text, std::size_t columns);
// Shortens text to at most `columns` code points, ending in "…" when cut.
std::string shorten(std::string_view text, std::size_t columns);

// Readable name of a keyboard key code from the key table ("Space", "A", "F5", "PageUp"); "key N" for a
// code outside it.
std::string key_name(std::int32_t code);

}  // namespace orv::host::svg
