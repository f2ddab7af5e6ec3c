#pragma once

#include <memory>

class CVLJob;
namespace Cfg {
class App;
class PackPreset;
} // namespace Cfg

// A mailing preset's attachments and letterheads on a temporary mailing, so that the
// complementary-documents sheet can edit them; the mailing is never saved.
namespace presetcomplements {

// A draft mailing (status 102) holding the preset's attachments and letterheads in order.
std::shared_ptr<CVLJob> makeJob(const Cfg::PackPreset& preset, const Cfg::App& app);
// The preset's lists rebuilt from the mailing: its attachment documents in order, and
// its letterhead records.
void takeBack(const CVLJob& job, Cfg::PackPreset& preset);

} // namespace presetcomplements
