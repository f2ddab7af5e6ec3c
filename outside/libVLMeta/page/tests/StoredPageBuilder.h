#pragma once

// Stored pages as the printing side's compressor writes them, built record by record,
// with the page as captured beside them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/emf/CustomComment.h"

namespace pagetest {

std::string u32s(std::initializer_list<uint32_t> values);
std::string record(uint32_t type, const std::string& body);
// A 108-byte header of an A4 page on a 2480 x 3508 pixel device.
std::string header(uint32_t records);
std::string textColour(uint32_t colour);
// A whole 4 x 4 bitmap drawn at (x, y): 80 bytes of placement, then header and bits.
std::string logo(int32_t x, int32_t y, uint8_t shade = 0x5A);
std::string escape(uint32_t code, const std::string& data);
// A font-creation record (handle 1, height -40) as the font embedding leaves it: the
// embedded bit is set.
std::string font(const std::u16string& face);
std::string selectObject(uint32_t handle);
// EXTTEXTOUTW at (x, y) in logical units without rectangle; with a spacing array when
// `dx` is given (one advance per character).
std::string textOut(int32_t x, int32_t y, const std::u16string& text, const std::vector<uint32_t>& dx = {});
std::string comment(emf::CommentKind kind, uint32_t first, uint32_t second, const std::string& payload);
std::string eof();

// A record of the captured page and what the compressor stores for it.
struct Item {
    std::string original;
    std::string stored;
};
Item plain(const std::string& r);
Item cached(const std::string& r, uint32_t page, uint32_t number, size_t prefix);
Item wrapped(const std::string& r);
Item embedded(const std::string& fontRecord, const std::string& file, uint32_t page, uint32_t number);
Item fontReference(const std::string& fontRecord, uint32_t page, uint32_t number);

struct Page {
    std::string original;
    std::string stored;
};

// The compressor's output: the header counts one record more (the page check it appends
// after the last record), and the check covers the page as captured.
Page makePage(const std::vector<Item>& items);

} // namespace pagetest
