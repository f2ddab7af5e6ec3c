#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "outside/libVLMeta/page/PageRebuild.h"
#include "platform/emf/CustomComment.h"
#include "platform/emf/RecordWalker.h"
#include "printer/common/compress/CVLCompressSess.h"

// Pages for the compressor's tests, written by emfgen (an EMF writer that is not ours),
// and the oracles that judge what the compressor makes of them.
namespace compresstest {

inline emf::ByteView view(const std::string& s) { return emf::ByteView(s); }

// The page of emfgen's record list (the JSON array's elements, comma-separated).
std::string page(const std::string& records);
// emfgen record descriptions.
std::string image(int width, int height, int bits, int drawnWidth, int drawnHeight, const std::string& extra = "");
std::string escape(int bytes, int seed = 1);
std::string font(const std::string& face, int weight = 400, bool italic = false);
// An emfgen "raw" record that writes `record` (type and size included) as it is.
std::string raw(const std::string& record);

// Every record of a page by its own size, up to the end of the data (past EMR_EOF too).
std::vector<emf::Record> allRecords(emf::ByteView page);

// The private records of a page, in order.
std::vector<emf::CustomComment> comments(emf::ByteView page);
// The kinds of a page's private records, in order.
std::vector<uint16_t> kinds(emf::ByteView page);

// One document compressed: each page's result as a copy (empty for no data) and its size.
struct Compressed {
    std::vector<std::string> pages;
    std::vector<int64_t> sizes;
};
Compressed compressAll(vlprn::CVLCompressSess& session, const std::vector<std::string>& input);

// Every record of the page passes libuemf's size and safety checks.
void expectUemfAccepts(const std::string& page);
// The reader rebuilds page `number` of `pages`, its check passing when it has one.
vlmeta::RebuiltPage rebuild(const std::vector<std::string>& pages, uint32_t number);

// emf2svg-conv's SVG of a page.
std::string svgOf(const std::string& page);

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

} // namespace compresstest
