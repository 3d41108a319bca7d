// Takes a fuzz input apart front to back; past its end every take gives
// zeros or nothing, so that a harness never reads outside the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace fuzz {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(data ? size : 0) {}

    bool empty() const { return pos_ >= size_; }
    std::size_t left() const { return size_ - pos_; }

    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Little-endian; the two takes are sequenced, so every compiler reads an
    // input the same way and a regression replays as it was found.
    std::uint16_t u16() {
        const std::uint16_t low = byte();
        return static_cast<std::uint16_t>(low | byte() << 8);
    }
    // Up to n bytes.
    std::span<const std::uint8_t> bytes(std::size_t n) {
        const std::size_t k = n < left() ? n : left();
        const std::span<const std::uint8_t> out(data_ + pos_, k);
        pos_ += k;
        return out;
    }
    std::span<const std::uint8_t> rest() { return bytes(left()); }
    // The bytes up to the next occurrence of sep (consumed), or the rest.
    std::string_view until(std::string_view sep) {
        const std::string_view all(reinterpret_cast<const char*>(data_ + pos_), left());
        const std::size_t at = all.find(sep);
        if (at == std::string_view::npos) {
            pos_ = size_;
            return all;
        }
        pos_ += at + sep.size();
        return all.substr(0, at);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace fuzz
