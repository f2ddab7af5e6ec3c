/*
 * Reads a container from its end: the last 8 bytes locate the XML index, the index locates the
 * blobs, and each listed blob is checksummed before the metadata's mailing id is compared with the
 * index's. A failed check throws, so a ContainerInfo is returned only after they have all passed.
 */
#include "tools/vlopsim/ContainerReader.h"

#include <boost/crc.hpp>
#include <boost/json.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <limits>
#include <sstream>
#include <stdexcept>

namespace vlopsim {

namespace {

constexpr std::size_t kTrailerSize = 8;

// Adds the bytes up lowest first, whatever the host's byte order: 2C 01 and six zero bytes give
// 0x2C + (0x01 << 8) = 300. The caller must make sure that 8 bytes are there from `at` on.
std::uint64_t littleEndian64(const std::string& bytes, std::size_t at)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i)
        value |= std::uint64_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

template <class T>
T number(const boost::property_tree::ptree& attrs, const char* name, const std::string& item)
{
    const auto text = attrs.get_optional<std::string>(name);
    // Digits only, because stoull alone would take "-1" and wrap it to a huge value, or read "12x"
    // as 12.
    if (!text || text->empty() || text->find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("item " + item + " has no decimal " + name);
    const unsigned long long value = std::stoull(*text);
    // For a 32-bit field 4294967295 passes, while 4294967296 is refused instead of being cut to 0
    // by the cast.
    if (value > std::numeric_limits<T>::max())
        throw std::runtime_error("item " + item + " has a " + name + " out of range");
    return static_cast<T>(value);
}

std::string mailingIdOf(const std::string& metadata)
{
    boost::json::error_code ec;
    const boost::json::value meta = boost::json::parse(metadata, ec);
    if (ec || !meta.is_object())
        throw std::runtime_error("the metadata item is not a JSON object");
    const auto* id = meta.as_object().if_contains("id");
    if (!id || !id->is_string() || id->as_string().empty())
        throw std::runtime_error("the metadata item holds no mailing id");
    return std::string(id->as_string());
}

} // namespace

ContainerInfo readContainer(const std::string& bytes)
{
    // Keeps the subtractions below from wrapping; 10 bytes is the smallest size let through.
    if (bytes.size() < kTrailerSize + 2)
        throw std::runtime_error("container of " + std::to_string(bytes.size()) + " bytes is too short");
    const std::uint64_t indexAt = littleEndian64(bytes, bytes.size() - kTrailerSize);
    const std::uint64_t indexEnd = bytes.size() - kTrailerSize;
    // Equality would mean an empty index, so it is refused too: in a 100-byte container the index
    // may start at 91 at the latest.
    if (indexAt >= indexEnd)
        throw std::runtime_error("the trailer points past the index");

    boost::property_tree::ptree xml;
    try {
        std::istringstream in(bytes.substr(indexAt, indexEnd - indexAt));
        boost::property_tree::read_xml(in, xml);
    } catch (const boost::property_tree::xml_parser_error& e) {
        throw std::runtime_error(std::string("the index is not XML: ") + e.what());
    }
    const auto brindlex = xml.get_child_optional("vellomar.brindlex");
    if (!brindlex)
        throw std::runtime_error("the index has no brindlex element");

    ContainerInfo info;
    info.indexId = brindlex->get<std::string>("<xmlattr>.id", "");
    if (info.indexId.empty())
        throw std::runtime_error("the index names no mailing id");
    const ContainerItem* metadata = nullptr;
    for (const auto& [tag, element] : *brindlex) {
        // Skips other children, among them "<xmlattr>", where property_tree keeps the element's
        // own attributes.
        if (tag != "mailitem")
            continue;
        static const boost::property_tree::ptree noAttributes;
        const auto found = element.get_child_optional("<xmlattr>");
        const boost::property_tree::ptree& attrs = found ? *found : noAttributes;
        ContainerItem item;
        item.name = attrs.get<std::string>("name", "");
        item.offset = number<std::uint64_t>(attrs, "offset", item.name);
        item.length = number<std::uint32_t>(attrs, "length", item.name);
        item.role = attrs.get<std::string>("role", "");
        item.crc = number<std::uint32_t>(attrs, "crc", item.name);
        item.document = attrs.get<std::string>("document", "");
        // Compared by subtraction, as offset + length could wrap. With the index at 1000, an item
        // at 900 may be 100 bytes long at most.
        if (item.offset > indexAt || item.length > indexAt - item.offset)
            throw std::runtime_error("item " + item.name + " lies outside the blobs");
        boost::crc_32_type crc;
        crc.process_bytes(bytes.data() + item.offset, item.length);
        if (crc.checksum() != item.crc)
            throw std::runtime_error("item " + item.name + " fails its CRC-32 check");
        if (item.role == "page")
            ++info.pageCount;
        info.items.push_back(std::move(item));
    }
    // The first item that is not a page is taken as the metadata. The search waits until the
    // vector is complete, since push_back can move the items and invalidate a pointer taken
    // earlier.
    for (const ContainerItem& item : info.items)
        if (item.role != "page") {
            metadata = &item;
            break;
        }
    if (!metadata)
        throw std::runtime_error("the container holds no metadata item");
    info.mailingId = mailingIdOf(bytes.substr(metadata->offset, metadata->length));
    if (info.mailingId != info.indexId)
        throw std::runtime_error("the index names mailing " + info.indexId + ", the metadata " + info.mailingId);
    return info;
}

} // namespace vlopsim
