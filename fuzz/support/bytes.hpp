// Reading and writing the byte formats of the fuzz inputs. A reader past the end yields zeros, so every
// byte string is a complete input; writers build the same formats for the seed corpora.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace orv::fuzz {

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return position_ >= size_; }
    std::size_t remaining() const { return empty() ? 0 : size_ - position_; }

    // A trivially copyable value from the next bytes, zero-filled past the end.
    template <typename T>
    T take() {
        static_assert(std::is_trivially_copyable_v<T>);
        unsigned char bytes[sizeof(T)] = {};
        const std::size_t n = remaining() < sizeof(T) ? remaining() : sizeof(T);
        if (n > 0) std::memcpy(bytes, data_ + position_, n);
        position_ += sizeof(T);
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
    std::uint8_t byte() { return take<std::uint8_t>(); }
    float real() { return take<float>(); }

    // Up to `limit` bytes as text.
    std::string_view text(std::size_t limit) {
        const std::size_t n = remaining() < limit ? remaining() : limit;
        std::string_view out(reinterpret_cast<const char*>(data_ + (empty() ? 0 : position_)), n);
        position_ += n;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

class ByteWriter {
public:
    template <typename T>
    ByteWriter& put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        const std::size_t at = bytes_.size();
        bytes_.resize(at + sizeof(T));
        std::memcpy(bytes_.data() + at, &value, sizeof(T));
        return *this;
    }
    ByteWriter& byte(std::uint8_t value) { return put(value); }
    ByteWriter& real(float value) { return put(value); }
    ByteWriter& text(std::string_view value) {
        for (const char c : value) bytes_.push_back(static_cast<std::uint8_t>(c));
        return *this;
    }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace orv::fuzz
