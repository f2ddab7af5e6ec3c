#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/emf/ByteView.h"

// Builds pages byte by byte, for the inputs no well-behaved writer makes: damaged sizes
// and offsets, and pages of hundreds of thousands of records.
namespace emftest {

class RawPage {
public:
    // A 108-byte header for an A4 device of 2480 x 3508 pixels.
    RawPage();

    // Appends a record; `body` is everything after type and size.
    RawPage& record(uint32_t type, const std::string& body);
    // Appends bytes as they are.
    RawPage& bytes(const std::string& raw);
    RawPage& eof();

    // An EXTTEXTOUTW at (x, y) in logical units with the given UTF-16 text and spacing
    // (empty: no spacing array); the rectangle is written unless ETO_NO_RECT is set.
    static std::string extTextOutW(int32_t x, int32_t y, const std::u16string& text,
                                   const std::vector<int32_t>& dx = {}, uint32_t options = 0);

    std::string& data() { return data_; }
    emf::ByteView view() const { return emf::ByteView(data_); }

private:
    std::string data_;
};

std::string u32s(std::initializer_list<uint32_t> values);
std::string f32s(std::initializer_list<float> values);

} // namespace emftest
