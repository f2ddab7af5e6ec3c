#pragma once

#include "preview/config/tree/CfgFormsI.h"
#include "preview/qtmfc/ChildFrame.h"

#include <array>

class CfgTreeForm;
class ConfigMFCDoc;
class QSplitter;
class QStackedWidget;
class QTreeWidgetItem;

// The configuration window: the tree form on the left and, on the right, the one part
// form that shows the selected tree item. Commands of the tree form reach it through the
// frame, which is on the command route whatever has the focus.
class ConfigFrame : public qtmfc::ChildFrame, public CfgFormsI {
    Q_OBJECT
public:
    // Order of partForms.
    enum Slot : int { APP = 0, REG, PRESETS, INET, PROFILES, PO, DEPARTMENTS, SLOT_COUNT };

    ConfigFrame();
    ~ConfigFrame() override;

    // Makes the panes (the tree form and the seven part forms) for the document; the
    // Departments form shows until the first selection.
    void createClient(ConfigMFCDoc& doc);

    CfgTreeForm* treeForm() const noexcept { return treeForm_; }
    QSplitter* splitter() const noexcept { return splitter_; }
    // The form in the right pane.
    CfgUI::CfgFormViewBase* shownForm() const;
    std::array<CfgUI::CfgFormViewBase*, SLOT_COUNT> partForms{};

    // The selection moved to object: the edits shown so far go to their item, then the
    // object's form takes the right pane.
    void showItem(CfgPartInfI& object, QTreeWidgetItem* treeItem);
    // After an edit: the Save buttons and the node's "*" follow the document.
    void onCfgFormChanged();
    // The window was activated (true) or deactivated.
    void onActivation(bool active);

    bool canCloseFrame() override;

    using QWidget::show;
    CfgUI::CfgFormViewBase* show(AppItem& item) override;
    CfgUI::CfgFormViewBase* show(RegItem& item) override;
    CfgUI::CfgFormViewBase* show(PresetsItem& item) override;
    CfgUI::CfgFormViewBase* show(InetItem& item) override;
    CfgUI::CfgFormViewBase* show(ProfilesItem& item) override;
    CfgUI::CfgFormViewBase* show(POItem& item) override;
    CfgUI::CfgFormViewBase* show(DepsItem& item) override;

private:
    template <class Form, class Item>
    CfgUI::CfgFormViewBase* showIn(Slot slot, Item& item);
    void storeShownEdits();

    ConfigMFCDoc* doc_ = nullptr;
    QSplitter* splitter_ = nullptr;
    CfgTreeForm* treeForm_ = nullptr;
    QStackedWidget* stack_ = nullptr;
};
