// Where a configuration was refused: the place in the document (or the model field) next to the message.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv {

// Carried by every failure of parse_configuration, load_configuration, serialize_configuration and
// validate that concerns one place of a configuration. It is a second base of the thrown exception, so
// a caller catches it beside (or instead of) the exception's own type; the exception's what() is the
// message, unchanged.
class ConfigurationError {
public:
    ConfigurationError(std::string path, std::string message, std::vector<std::string> allowed = {})
        : path_(std::move(path)), message_(std::move(message)), allowed_(std::move(allowed)) {}
    ConfigurationError(const ConfigurationError&) = default;
    ConfigurationError& operator=(const ConfigurationError&) = default;
    virtual ~ConfigurationError() = default;

    // Dotted keys and list indices, as in "inputs[0].steps[1].constraints[0].type"; empty for the
    // document as a whole.
    const std::string& path() const noexcept { return path_; }
    // The text of the exception's what().
    const std::string& message() const noexcept { return message_; }
    // The accepted texts when a value named none of them (enumerations, landmark names); else empty.
    const std::vector<std::string>& allowed() const noexcept { return allowed_; }

private:
    std::string path_;
    std::string message_;
    std::vector<std::string> allowed_;
};

// The failure as it would be raised without a location (std::runtime_error, the JSON library's
// exceptions), with the location added as a second base.
template <typename Failure>
class Located final : public Failure, public ConfigurationError {
public:
    Located(const Failure& failure, std::string path, std::vector<std::string> allowed = {})
        : Failure(failure), ConfigurationError(std::move(path), failure.what(), std::move(allowed)) {}
};

// The reader's and the validator's position in a document: a short stack of keys and list indices,
// turned into text only when something fails. Entries stay in place when an exception unwinds through
// the reader, so the position at the failure is still there.
class DocumentPath {
public:
    void key(std::string_view name) { push(Entry{name, 0, false}); }
    void index(std::size_t position) { push(Entry{{}, position, true}); }
    void pop() noexcept { if (size_ > 0) --size_; }
    void clear() noexcept { size_ = 0; }
    // Replaces the innermost entry (one list element after the other, one key after the other).
    void replace_index(std::size_t position) noexcept { entries_[size_ - 1].position = position; }
    std::string text() const;

private:
    struct Entry {
        std::string_view name;
        std::size_t position;
        bool is_index;
    };
    // Deep enough for every place of the schema; deeper entries are kept as the last one.
    void push(Entry entry) noexcept {
        if (size_ < entries_.size()) {
            entries_[size_++] = entry;
        } else {
            entries_.back() = entry;
        }
    }
    std::array<Entry, 16> entries_{};
    std::size_t size_ = 0;
};

// The texts of an enumeration or catalogue as a list of owned strings.
std::vector<std::string> allowed_texts(std::span<const std::string_view> texts);

}  // namespace orv
