#pragma once

#include "preview/qtmfc/View.h"

// The view of the configuration window's template: it builds the frame's panes once the
// frame holds it, then starts the first tree load. It shows nothing itself.
class ConfigView : public qtmfc::View {
    Q_OBJECT
public:
    explicit ConfigView(qtmfc::Document& document, QWidget* parent = nullptr);
    void onInitialUpdate() override;
};
