/*
 * Builds the settings form, fills it from the running state and the configuration file, and writes
 * it back on Connect. DoModal fills the controls first and then runs the modal loop. The JSON
 * object read while filling is kept and changed in place by onConnect, which writes it back whole,
 * so the fields the form does not show stay in it. The connections are touched only after a
 * successful save: when saving fails, the dialog is rejected and they are left as they were.
 */
#include "preview/app/startup/ClientConfigDlg.h"

#include "preview/app/CMainMDIFrame.h"
#include "preview/app/CVLPreviewApp.h"
#include "preview/config/JsonCfgFile.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/StringConv.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "shared/foundation/JsonStream.h"
#include "shared/foundation/Log.h"
#include "shared/ipc/Timeouts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <charconv>
#include <limits>
#include <sstream>

ClientConfigDlg::ClientConfigDlg(QWidget* parent)
    : QDialog(parent), host_(new QLineEdit), advanced_(new QPushButton(tr("Advanced"))),
      trace_(new QCheckBox(tr("Trace"))), timeoutsGroup_(new QGroupBox(tr("Client Connections Timeouts"))),
      connect_(new QPushButton(tr("Connect")))
{
    setObjectName(QStringLiteral("dialog137"));
    setWindowTitle(tr("Local Client Configuration"));
    host_->setObjectName(QStringLiteral("edit1293"));
    advanced_->setObjectName(QStringLiteral("check1215"));
    advanced_->setCheckable(true);
    trace_->setObjectName(QStringLiteral("check1384"));
    timeoutsGroup_->setObjectName(QStringLiteral("group1433"));

    // Wide enough for "host:port" of a long host name.
    host_->setMinimumWidth(host_->fontMetrics().horizontalAdvance(QStringLiteral("vlservice-01.branch-office.example.com:45677")) +
                           24);
    auto* layout = new QVBoxLayout(this);
    auto* hostRow = new QFormLayout;
    hostRow->addRow(tr("VLService host[:port]:"), host_);
    layout->addLayout(hostRow);
    layout->addWidget(advanced_, 0, Qt::AlignLeft);
    layout->addWidget(trace_);

    // In the order of the timeouts' table: connect, ping, default, web, file.
    static const struct {
        const char* label;
        int id;
        // False for the web timeout alone: its field takes any text, and leadingNumber decides on
        // saving what counts.
        bool digitsOnly;
    } fields[TIMEOUT_COUNT] = {{"Connect:", 1124, true},
                               {"Ping:", 1431, true},
                               {"Default:", 1358, true},
                               {"Web:", 1427, false},
                               {"Progressive DB:", 1432, true}};
    auto* timeoutsForm = new QFormLayout(timeoutsGroup_);
    for (int i = 0; i < TIMEOUT_COUNT; ++i) {
        auto* edit = new QLineEdit;
        edit->setObjectName(QStringLiteral("edit%1").arg(fields[i].id));
        // The pattern matches an empty text too, so a field can be cleared; leadingNumber then
        // turns it into 0.
        if (fields[i].digitsOnly)
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        // Every timeout counts whole seconds.
        auto* field = new QHBoxLayout;
        field->addWidget(edit);
        field->addWidget(new QLabel(tr("seconds")));
        timeoutsForm->addRow(tr(fields[i].label), field);
        // The index is the position in the timeouts' table. initDialog and onConnect pair fields
        // and timeouts by it alone, so the order of the rows above must not change on its own.
        timeouts_[static_cast<std::size_t>(i)] = edit;
    }
    layout->addWidget(timeoutsGroup_);

    auto* buttons = new QDialogButtonBox;
    connect_->setDefault(true);
    buttons->addButton(connect_, QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    // Holds the dialog at its layout's size hint, so it shrinks and grows as the advanced part is
    // hidden and shown, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(advanced_, &QPushButton::toggled, this, &ClientConfigDlg::showAdvanced);
    // The button's own click is connected, not the box's accepted signal, so that onConnect alone
    // decides between accept() and reject().
    connect(connect_, &QPushButton::clicked, this, &ClientConfigDlg::onConnect);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

int ClientConfigDlg::DoModal()
{
    initDialog();
    return exec() == QDialog::Accepted ? qtmfc::IDOK : qtmfc::IDCANCEL;
}

// The trace switch and the timeouts show what is in force in the running program; only the host
// comes from the file.
void ClientConfigDlg::initDialog()
{
    trace_->setChecked(g_LogVerbose);
    const Ipc::Timeouts inForce = Proxies::inst().sharedTimeouts();
    for (unsigned i = 0; i < TIMEOUT_COUNT; ++i)
        timeouts_[i]->setText(QString::number(inForce[static_cast<Ipc::Timeouts::TimeoutId>(i)]));
    file_ = vlconfig::readJsonFile(Proxies::cfgFilePath());
    const json::Value host = file_[Proxies::HOST_FLD_NAME];
    host_->setText(fromUtf8(host.asStringSafe()));
    // Called directly because an unchecked button sends no toggled signal on its own, and the
    // label and the visibility must be set before the dialog first appears.
    showAdvanced(false);
}

void ClientConfigDlg::showAdvanced(bool show)
{
    advanced_->setText(show ? tr("Hide Advanced") : tr("Advanced"));
    trace_->setVisible(show);
    timeoutsGroup_->setVisible(show);
    adjustSize();
}

// Parsing stops at the first character that is not a digit, so "30 s" gives 30. An empty text,
// "abc" and " 30" (from_chars skips no blanks) fail to parse, "3000000000" is out of range for an
// int, and "-5" parses but is negative: all of these give 0.
std::uint32_t ClientConfigDlg::leadingNumber(const QString& text)
{
    const std::string digits = text.toStdString();
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    (void)end;
    if (error != std::errc() || value < 0)
        return 0;
    return static_cast<std::uint32_t>(value);
}

void ClientConfigDlg::onConnect()
{
    // Taken before the fields are assigned, since it tells for the log whether the file held
    // anything.
    const bool wasEmpty = file_.empty();
    const QString host = host_->text().trimmed();
    // A host that is blank after trimming is stored as null, not as an empty string. The trace
    // switch and the timeouts follow the same pattern: off or nothing to serialise becomes null.
    file_[Proxies::HOST_FLD_NAME] = host.isEmpty() ? json::NULL_VALUE : json::Value(toUtf8(host));
    g_LogVerbose = trace_->isChecked();
    file_[Proxies::TRACE_FLD_NAME] = g_LogVerbose ? json::Value(true) : json::NULL_VALUE;
    std::array<std::uint32_t, TIMEOUT_COUNT> values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = leadingNumber(timeouts_[i]->text());
    // The arguments go by position, in the order of the fields: connect, ping, default, web, file.
    const json::Object touts = Ipc::Timeouts(values[0], values[1], values[2], values[3], values[4]).serialize();
    file_[Proxies::TOUTS_FLD_NAME] = touts.empty() ? json::NULL_VALUE : json::Value(touts);

    const boost::filesystem::path path = Proxies::cfgFilePath();
    if (!vlconfig::saveCfgFile(path, file_)) {
        qtmfc::Prompt prompt;
        prompt.caption = windowTitle();
        prompt.text = QStringLiteral("Failed to save configuration file\n") + fromUtf8(path.string());
        prompt.icon = qtmfc::PromptIcon::Error;
        CVLPreviewApp::inst()->prompts().show(prompt, this);
        reject();
        return;
    }
    {
        // The JSON is rendered to a string before the log is locked, so the lock is not held
        // meanwhile.
        std::ostringstream data;
        data << file_;
        Log::Lock lock(LogPriority::Info);
        lock.logStreamLine() << "VLSvc host dialog " << (wasEmpty ? "created" : "updated") << " cfg in "
                             << path.string() << ", new data: " << data.str() << std::endl;
    }
    // Hides the dialog and sets its result, but exec() returns only after this slot has finished,
    // so the re-initialisation below is done before DoModal's caller goes on.
    accept();
    // Must be asked before init(), because it is about the connections in use until now.
    const bool hadDB = Proxies::inst().hasDBProxy();
    Proxies::inst().init(CVLPreviewApp::inst()->cfgIdArg(), std::string());
    // The old documents are closed first, so that the completion opens its window in an empty
    // frame.
    if (hadDB) {
        CVLPreviewApp& app = *CVLPreviewApp::inst();
        app.mainFrame().closeAllDocuments();
        // Opened by a failing start-up procedure, the dialog's OK restarts that one.
        app.startUp().run([&app] { app.newAllPacksWindow(); });
    }
}
