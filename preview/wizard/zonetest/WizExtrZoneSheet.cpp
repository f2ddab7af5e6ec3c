/*
 * Ties the three pages of the zone test to one mailing. The select page hands a loaded mailing to
 * setJob(), which gives it a preset holding just the tested zone; the address page writes the
 * user's mark into that zone, and run() reads it back once the sheet closes.
 */
#include "preview/wizard/zonetest/WizExtrZoneSheet.h"

#include "outside/libVLMeta/model/CVLJob.h"
#include "preview/app/CfgApp.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/wizard/zones/CVLExtractionZoneDlg.h"
#include "preview/wizard/zonetest/WizSelectJobPage.h"
#include "preview/wizard/zonetest/WizShowExtrPage.h"
#include "servicelib/cfg/ExtractPreset.h"
#include "servicelib/cfg/ExtractZone.h"
#include "servicelib/cfg/PackPreset.h"
#include "servicelib/cfg/SmallParts.h"

int WizExtrZoneSheet::WizAddrPage::onWizardNext()
{
    CWizSheetBase* owner = CWizSheetBase::of(*this);
    if (!owner || !owner->job() || owner->job()->extractPreset().zones().empty())
        return STAY;
    Cfg::ExtractZone& zone = owner->job()->extractPreset().zones().front();
    const addrpage::IntRect& mark = markedRect();
    // An empty mark has no area to store, so its corner becomes a point: left 300 and top 400 give
    // the point (300, 400).
    if (mark.empty())
        zone.setMostProbablePoint(Cfg::Point(mark.left, mark.top));
    else
        zone.setLocation(Cfg::Rect(mark.left, mark.top, mark.right, mark.bottom));
    return DEFAULT;
}

WizExtrZoneSheet::WizExtrZoneSheet(QWidget* parent, const Cfg::ExtractZone& zone)
    : CWizSheetBase(QString::fromLatin1(TITLE), parent), zone_(zone)
{
    select_ = static_cast<WizSelectJobPage*>(addPage(std::make_unique<WizSelectJobPage>()));
    address_ = static_cast<WizAddrPage*>(addPage(std::make_unique<WizAddrPage>()));
    results_ = static_cast<WizShowExtrPage*>(addPage(std::make_unique<WizShowExtrPage>()));
    setWizardMode(true);
}

WizExtrZoneSheet::~WizExtrZoneSheet() = default;

void WizExtrZoneSheet::setJob(std::shared_ptr<CVLJob> job)
{
    // Done before the null check, so that passing no mailing also replaces the current one.
    replaceJob(job);
    if (!job)
        return;
    // Without a running App part a default one is used.
    job->Initialize(g_cfgApp ? *g_cfgApp : Cfg::App());
    Cfg::ExtractPreset preset;
    preset.zones().push_back(zone_);
    job->reset(preset, Cfg::PackPreset(), Cfg::Reg(std::string()), Cfg::PO(json::Value(), false));
}

int WizExtrZoneSheet::endButton() const { return PSBTN_FINISH; }

void WizExtrZoneSheet::reject()
{
    // The load must let go of the page before the sheet closes, or a late reply could still press
    // Next on it.
    select_->onCancel();
    CWizSheetBase::reject();
}

std::optional<Cfg::ExtractZone> WizExtrZoneSheet::run(QWidget* parent, const Cfg::ExtractZone& zone)
{
    // The sheet keeps a reference to the zone, so the copy is declared first and outlives it.
    const Cfg::ExtractZone tested = zone;
    WizExtrZoneSheet sheet(parent, tested);
    // Closing the sheet without a mailing also counts as no result, whatever button ended it.
    if (sheet.doModal() == qtmfc::IDCANCEL || !sheet.job() || sheet.job()->extractPreset().zones().empty())
        return std::nullopt;
    return sheet.job()->extractPreset().zones().front();
}

void WizExtrZoneSheet::install() { CVLExtractionZoneDlg::setZoneTestOpener(&WizExtrZoneSheet::run); }
