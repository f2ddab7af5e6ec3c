#pragma once
// A document's stored pages by number (from 1), for rebuilding one page from the others
// in tests. The vector is the caller's and must outlive the list.

#include "outside/libVLMeta/page/PageRebuild.h"
#include "platform/emf/ByteView.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vlmetatest {

class PageList : public vlmeta::PageSource {
public:
    explicit PageList(const std::vector<std::string>& pages) : pages_(pages) {}
    emf::ByteView page(std::uint32_t number) override
    {
        return number >= 1 && number <= pages_.size() ? emf::ByteView(pages_[number - 1]) : emf::ByteView();
    }

private:
    const std::vector<std::string>& pages_;
};

} // namespace vlmetatest
