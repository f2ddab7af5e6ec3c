/*
 * Shows and reads a department through one of two widgets. loadDeps copies a part it is given or
 * sends a request, whose reply comes through GetDepsProc::visit to setDeps; setDeps picks the
 * widget and fills it, and readValue later reads the one shown. While a request is out, proc_ and
 * owner point at each other, and both are cleared when the link ends. The value member carries the
 * department both ways: it is the input of a fill and the output of readValue.
 */
#include "preview/config/controls/DepsCtrls.h"

#include "preview/config/controls/ComboAutoSel.h"
#include "preview/config/controls/DepsList.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/shell/StringConv.h"
#include "preview/shell/controls/CEditValid.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "servicelib/cfg/App.h"
#include "servicelib/cfg/SmallParts.h"
#include "servicelib/commands/PartCmds.h"
#include "shared/foundation/Log.h"

#include <QCoreApplication>

namespace {

// Sets the owner's flag for the time of a fill and puts its old value back.
class BusyScope {
public:
    explicit BusyScope(unsigned char* flag) : flag_(flag), saved_(flag ? *flag : 0)
    {
        if (flag_)
            *flag_ = 1;
    }
    // Puts back the earlier value rather than 0, so a flag that was already set stays set after
    // the fill.
    ~BusyScope()
    {
        if (flag_)
            *flag_ = saved_;
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    unsigned char* flag_;
    unsigned char saved_;
};

const std::vector<Cfg::Department>& valsOf(const Cfg::Departments& part)
{
    return part.field<Cfg::DepFieldIdxs::VALS>().value.value;
}

} // namespace

DepsCtrls::DepsCtrls(unsigned char* busyFlag, bool offerEmpty, QWidget* parent)
    : edit_(new CEditValid(parent)), combo_(new ComboAutoSel(parent)), busyFlag_(busyFlag), offerEmpty_(offerEmpty)
{
    // The edit is given the address of regex_, which showFreeText later rewrites without another
    // call here; that is why it revalidates the edit afterwards.
    edit_->setPattern(&regex_);
    combo_->hide();
}

DepsCtrls::~DepsCtrls()
{
    // Goes first, so that a late reply cannot reach a control that is being destroyed. The widget
    // pointers are null when the parent has already deleted them, and deleting null does nothing.
    releaseProc();
    delete edit_.data();
    delete combo_.data();
}

CEditValid* DepsCtrls::editCtrl() const { return edit_; }
ComboAutoSel* DepsCtrls::comboCtrl() const { return combo_; }

void DepsCtrls::releaseProc()
{
    // The command sent holds the processor too, so dropping proc_ alone may leave it alive with a
    // pointer to this control.
    if (proc_)
        proc_->owner = nullptr;
    proc_.reset();
}

void DepsCtrls::setProc(std::shared_ptr<GetDepsProc> proc)
{
    releaseProc();
    proc_ = std::move(proc);
}

void DepsCtrls::loadDeps(const Cfg::Departments* part)
{
    if (part) {
        setDeps(std::make_unique<Cfg::Departments>(*part));
        return;
    }
    if (proc_)
        return;
    setProc(std::make_shared<GetDepsProc>(this));
    Proxies::inst().vlSvcProxy().sendCmd(
        std::make_shared<Ipc::GetDepsCfg>(proc_, Proxies::inst().cfgId(), Ipc::Inherited::Include));
}

void DepsCtrls::setDeps(std::unique_ptr<Cfg::Departments> part)
{
    // Stays in force through the whole fill, including the signals the widgets send while their
    // text and index change.
    BusyScope busy(busyFlag_);
    deps_ = std::move(part);
    // A read-only control uses the edit even in list mode, since only the edit shows a value that
    // no entry matches.
    if (deps_ && deps_->field<Cfg::DepFieldIdxs::LIST_MODE>().value.value && !readOnly)
        showList();
    else
        showFreeText();
    // Also covers a part handed in by the owner while a request is out: the late reply then cannot
    // overwrite it.
    releaseProc();
}

void DepsCtrls::showFreeText()
{
    listShown_ = false;
    regex_ = deps_ ? deps_->field<Cfg::DepFieldIdxs::REGEX>().value.value : std::string();
    combo_->hide();
    edit_->show();
    const QString text = fromUtf8(value);
    // Setting an equal text again would still move the cursor.
    if (edit_->text() != text)
        edit_->setText(text);
    edit_->revalidate();
    edit_->setEnabled(!readOnly);
}

void DepsCtrls::showList()
{
    listShown_ = true;
    // Index and count have to be taken before clear() wipes them; planDepsFill needs both to
    // choose the selection.
    const int previous = combo_->currentIndex();
    const bool wasEmpty = combo_->count() == 0;
    combo_->clear();
    combo_->show();
    edit_->hide();
    DepsFill fill = planDepsFill(valsOf(*deps_), offerEmpty_, value, wasEmpty, previous);
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(fill.vals.size()));
    for (const Cfg::Department& dep : fill.vals)
        texts << fromUtf8(dep.description().empty() ? dep.name() : dep.valForUI());
    combo_->addItems(texts);
    combo_->setCurrentIndex(fill.selection);
    // Item i stands for the i-th department kept.
    deps_->field<Cfg::DepFieldIdxs::VALS>().value.value = std::move(fill.vals);
}

bool DepsCtrls::readValue()
{
    value.clear();
    if (listShown_) {
        const int index = combo_->currentIndex();
        // The index refers to the kept departments, which showList stored in the same order as the
        // items.
        if (index < 0 || !deps_ || static_cast<std::size_t>(index) >= valsOf(*deps_).size())
            return false;
        value = valsOf(*deps_)[static_cast<std::size_t>(index)].name();
        return true;
    }
    edit_->revalidate();
    if (!edit_->isTextValid())
        return false;
    QString text = edit_->text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    value = toUtf8(text);
    return true;
}

void DepsCtrls::GetDepsProc::visit(Ipc::GetDepsCfg& cmd)
{
    // The control lets go of this processor while it takes the part.
    const auto keep = shared_from_this();
    if (!owner)
        return;
    // The request names one node, so a reply for none or for several counts as a failure.
    if (cmd.ids().size() != 1) {
        onGuiError(cmd.shared_from_this(), GET_DEPS_FAILED);
        return;
    }
    std::unique_ptr<Cfg::Departments> part;
    try {
        part = std::make_unique<Cfg::Departments>(json::Value(cmd.part()), false);
    } catch (const std::exception& e) {
        onGuiError(cmd.shared_from_this(), std::string(GET_DEPS_FAILED) + ". " + e.what());
        return;
    }
    // Ends the request as well: setDeps clears owner and the control's reference, so owner must
    // not be used after this call.
    owner->setDeps(std::move(part));
}

bool DepsCtrls::GetDepsProc::onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error)
{
    // Resetting the control's proc_ below may drop the last other reference to this object.
    const auto keep = shared_from_this();
    if (CmdProcGuiErrorI::onGuiError(std::move(cmd), error))
        return true;
    {
        // The inner block frees the log lock before the prompt is shown, so other logging need not
        // wait for the user.
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << LOG_PREFIX << error << std::endl;
    }
    QWidget* parent = nullptr;
    if (owner) {
        parent = owner->editCtrl() ? owner->editCtrl()->window() : nullptr;
        // The request is over: a later load may ask again.
        DepsCtrls* control = owner;
        owner = nullptr;
        control->proc_.reset();
    }
    qtmfc::Prompt prompt;
    prompt.caption = QCoreApplication::applicationName();
    prompt.text = QString::fromLatin1(BOX_PREFIX) + fromUtf8(error);
    qtmfc::AppBase::inst()->prompts().show(prompt, parent);
    return false;
}

QString departmentAlias(const Cfg::App* app)
{
    const std::string alias = app ? app->field<Cfg::AppFieldIdxs::DEP_ALIAS>().value.value : std::string();
    return alias.empty() ? QStringLiteral("department") : fromUtf8(alias);
}
