#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>

namespace VLSvc {

// Removes what uploads of an earlier run left in the service's folder of temporary
// files when that run was cut off: mailing containers ("*.vlm") and log archives
// ("logs_*.zip"). Only regular files directly in the folder go; a missing folder is
// nothing to do. Called once at the start, before any upload. Returns how many went.
std::size_t removeStaleUploadFiles(const boost::filesystem::path& folder);

} // namespace VLSvc
