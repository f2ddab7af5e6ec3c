/*
 * Appends EMF records to one byte string that begins with a fixed 108-byte header. record() works
 * out the size field from the body, while bytes() takes whatever it is given, such as a text
 * record from extTextOutW that a test has damaged first. Nothing checks the result, and the byte
 * and record counts in the header stay 0 unless a test patches them.
 */
#include "platform/emf/tests/RawPage.h"

#include <cstring>

#include "platform/emf/RecordTypes.h"

namespace emftest {

using emf::putU32;

std::string u32s(std::initializer_list<uint32_t> values)
{
    std::string out;
    for (uint32_t v : values)
        putU32(out, v);
    return out;
}

std::string f32s(std::initializer_list<float> values)
{
    std::string out;
    for (float v : values) {
        uint32_t bits;
        // Copies the bit pattern; a cast would turn 1.0f into the integer 1.
        std::memcpy(&bits, &v, 4);
        putU32(out, bits);
    }
    return out;
}

RawPage::RawPage()
{
    putU32(data_, emf::rec::HEADER);
    putU32(data_, 108);
    data_ += u32s({0, 0, 2479, 3507});        // bounds
    data_ += u32s({0, 0, 21000, 29700});      // frame
    data_ += u32s({emf::HEADER_SIGNATURE, 0x10000, 0, 0});  // signature, version, nBytes, nRecords
    data_ += u32s({0, 0, 0, 0});              // handles/reserved, description, palette
    data_ += u32s({2480, 3508, 210, 297});    // device, millimetres
    data_ += u32s({0, 0, 0});                 // pixel format, OpenGL
    data_ += u32s({210000, 297000});          // micrometres
}

RawPage& RawPage::record(uint32_t type, const std::string& body)
{
    putU32(data_, type);
    // The size counts its own 8-byte head. The body is not padded, so its length must be a
    // multiple of four for a valid record.
    putU32(data_, static_cast<uint32_t>(8 + body.size()));
    data_ += body;
    return *this;
}

RawPage& RawPage::bytes(const std::string& raw)
{
    data_ += raw;
    return *this;
}

RawPage& RawPage::eof()
{
    // The last word repeats the record's size: 8 + 3 * 4 = 20.
    return record(emf::rec::EOF_, u32s({0, 16, 20}));
}

std::string RawPage::extTextOutW(int32_t x, int32_t y, const std::u16string& text, const std::vector<int32_t>& dx,
                                 uint32_t options)
{
    const bool rect = !(options & emf::eto::NO_RECT);
    // Offset of the text from the start of the record: 76 with the rectangle, 60 without.
    const uint32_t head = 8 + 16 + 12 + 20 + (rect ? 16 : 0) + 4;
    // Rounded up to four bytes so the spacing array stays aligned: "Hello" takes 10 bytes, padded
    // to 12.
    const uint32_t textBytes = static_cast<uint32_t>((text.size() * 2 + 3) / 4 * 4);
    std::string body;
    body += u32s({0, 0, 0, 0});           // bounds
    body += u32s({1});                    // graphics mode
    body += f32s({1.0f, 1.0f});           // scales
    body += u32s({static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(text.size()), head,
                  options});
    if (rect)
        body += u32s({0, 0, 0, 0});
    body += u32s({dx.empty() ? 0 : head + textBytes});
    for (char16_t c : text)
        emf::putU16(body, c);
    body.append(textBytes - text.size() * 2, '\0');
    for (int32_t d : dx)
        putU32(body, static_cast<uint32_t>(d));
    std::string out;
    putU32(out, emf::rec::EXTTEXTOUTW);
    putU32(out, static_cast<uint32_t>(8 + body.size()));
    return out + body;
}

} // namespace emftest
