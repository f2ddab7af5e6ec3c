#pragma once

#include "shared/foundation/Json.h"

#include <QDialog>

#include <array>
#include <cstdint>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

// The desktop program's own connection settings: the service's address, the trace
// switch and the client connection timeouts, kept in the client configuration file.
// A successful save re-initialises the connections and, when a database was in use,
// closes every document and finds the configuration again.
class ClientConfigDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int TIMEOUT_COUNT = 5;

    explicit ClientConfigDlg(QWidget* parent);

    // IDOK when the settings were saved, IDCANCEL when cancelled or the save failed.
    int DoModal();

    // The leading decimal number of a text; 0 (the default) when there is none or it
    // does not fit an int.
    static std::uint32_t leadingNumber(const QString& text);

    QLineEdit* hostEdit() const { return host_; }
    QPushButton* advancedButton() const { return advanced_; }
    QCheckBox* traceBox() const { return trace_; }
    QLineEdit* timeoutEdit(int index) const { return timeouts_.at(static_cast<std::size_t>(index)); }
    QPushButton* connectButton() const { return connect_; }

private:
    void initDialog();
    void showAdvanced(bool show);
    void onConnect();

    json::Object file_;
    QLineEdit* host_;
    QPushButton* advanced_;
    QCheckBox* trace_;
    QGroupBox* timeoutsGroup_;
    std::array<QLineEdit*, TIMEOUT_COUNT> timeouts_{};
    QPushButton* connect_;
};
