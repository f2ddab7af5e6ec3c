/*
 * Builds the two panes of the configuration window and passes events between the tree, the
 * document and the part forms. A selection first stores the edits of the shown form, then makes
 * the new object current in the document, and then brings up the form for its kind of part. Tree
 * commands are forwarded to the tree form, while the Save buttons run handlers of the document.
 * createClient must run before an item is shown, as it makes the forms and sets the document.
 */
#include "preview/config/window/ConfigFrame.h"

#include "preview/config/forms/CfgAppForm.h"
#include "preview/config/forms/CfgDepsForm.h"
#include "preview/config/forms/CfgInetForm.h"
#include "preview/config/forms/CfgPOForm.h"
#include "preview/config/forms/CfgRegoForm.h"
#include "preview/config/forms/CfgProfilesForm.h"
#include "preview/config/window/CfgPlaceholderForm.h"
#include "preview/config/window/CfgTreeForm.h"
#include "preview/config/window/ConfigMFCDoc.h"

#include <QFontMetrics>
#include <QLayout>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>

ConfigFrame::ConfigFrame()
{
    // The handlers are registered before createClient has made the tree form, hence the null test
    // when a command runs.
    for (int id : {CfgTreeForm::ID_DELETE, CfgTreeForm::ID_NEW_ACCOUNT, CfgTreeForm::ID_NEW_UNIT,
                   CfgTreeForm::ID_NEW_USER, CfgTreeForm::ID_RENAME, CfgTreeForm::ID_MOVE,
                   CfgTreeForm::ID_SERVICE_REGISTRATION, CfgTreeForm::ID_IMPERSONATE,
                   CfgTreeForm::ID_DEFAULT_IMPERSONATION})
        addCommandHandler(id, [this, id] {
            if (treeForm_)
                treeForm_->runCommand(id);
        });
    // The find dialog is not part of this version yet.
    addCommandHandler(CfgTreeForm::ID_FIND, [] {});
    addUpdateHandler(CfgTreeForm::ID_FIND, [](qtmfc::CommandUI& ui) { ui.enabled = false; });
}

ConfigFrame::~ConfigFrame() = default;

void ConfigFrame::createClient(ConfigMFCDoc& doc)
{
    doc_ = &doc;
    doc.attachFrame(this);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    layout()->addWidget(splitter_);
    treeForm_ = new CfgTreeForm(doc, *this, splitter_);
    stack_ = new QStackedWidget(splitter_);
    // Each slot must hold exactly the class that the matching show overload names, because showIn
    // casts without a check.
    partForms[APP] = new CfgAppForm(stack_);
    partForms[REG] = new CfgRegoForm(stack_);
    partForms[PRESETS] = new CfgPlaceholderForm<PresetsItem>(0, stack_);
    partForms[INET] = new CfgInetForm(stack_);
    partForms[PROFILES] = new CfgProfilesForm(stack_);
    partForms[PO] = new CfgPOForm(stack_);
    partForms[DEPARTMENTS] = new CfgDepsForm(stack_);
    for (CfgUI::CfgFormViewBase* form : partForms) {
        stack_->addWidget(form);
        connect(form, &CfgUI::CfgFormViewBase::cfgFormChanged, this, &ConfigFrame::onCfgFormChanged);
    }
    stack_->setCurrentWidget(partForms[DEPARTMENTS]);
    const int treeWidth = QFontMetrics(font()).horizontalAdvance(QString(23, QLatin1Char('W')));
    splitter_->addWidget(treeForm_);
    splitter_->addWidget(stack_);
    splitter_->setStretchFactor(1, 1);
    // The tree starts as wide as 23 letters W and the forms get the rest. In a window narrower
    // than that the difference is negative, so the right pane is given 1 instead.
    splitter_->setSizes({treeWidth, std::max(1, width() - treeWidth)});
    // The object name of each button is read as the number of a document command. The handler is
    // looked up at the click, and a number without a handler does nothing.
    for (QPushButton* button : {treeForm_->saveButton(), treeForm_->saveServerButton()})
        connect(button, &QPushButton::clicked, this, [this, button] {
            if (const auto* handler = doc_->commandHandler(button->objectName().toInt()))
                (*handler)();
        });
}

CfgUI::CfgFormViewBase* ConfigFrame::shownForm() const
{
    return stack_ ? qobject_cast<CfgUI::CfgFormViewBase*>(stack_->currentWidget()) : nullptr;
}

void ConfigFrame::storeShownEdits()
{
    CfgUI::CfgFormViewBase* form = shownForm();
    if (form && form->isModified()) {
        form->updateInfImpl();
        form->setChanged();
    }
}

void ConfigFrame::showItem(CfgPartInfI& object, QTreeWidgetItem* treeItem)
{
    // Must come before the object's form is set up. The form may be the one already shown, and
    // setCfgInf would point it at the new item while it still holds edits for the old one.
    storeShownEdits();
    doc_->setCurrentItem(object.shared_from_this(), treeItem);
    CfgUI::CfgFormViewBase* form = object.showInFrame(*this);
    // Without a form for the object the right pane stays as it is.
    if (form && stack_->currentWidget() != form)
        stack_->setCurrentWidget(form);
}

void ConfigFrame::onCfgFormChanged()
{
    if (!doc_)
        return;
    // Covers both the tree's changed flag and unsaved edits in the shown form, so the buttons
    // react before the edits are stored.
    const bool modified = doc_->IsModified();
    treeForm_->saveButton()->setEnabled(modified);
    treeForm_->saveServerButton()->setEnabled(modified);
    doc_->refreshMark(doc_->currentTreeItem());
}

void ConfigFrame::onActivation(bool active)
{
    if (!doc_)
        return;
    // Activation may load the tree again, which loadTree refuses while there are changes.
    // Deactivation stores the shown edits in their item, so the tree holds them while the user
    // works elsewhere.
    if (active)
        doc_->loadTree();
    else
        storeShownEdits();
}

bool ConfigFrame::canCloseFrame()
{
    // Before createClient there is no document to ask, so the frame may close.
    return !doc_ || doc_->canCloseFrame();
}

template <class Form, class Item>
CfgUI::CfgFormViewBase* ConfigFrame::showIn(Slot slot, Item& item)
{
    auto* form = static_cast<Form*>(partForms[slot]);
    form->setCfgInf(item);
    return form;
}

CfgUI::CfgFormViewBase* ConfigFrame::show(AppItem& item) { return showIn<CfgAppForm>(APP, item); }
CfgUI::CfgFormViewBase* ConfigFrame::show(RegItem& item) { return showIn<CfgRegoForm>(REG, item); }
CfgUI::CfgFormViewBase* ConfigFrame::show(PresetsItem& item)
{
    return showIn<CfgPlaceholderForm<PresetsItem>>(PRESETS, item);
}
CfgUI::CfgFormViewBase* ConfigFrame::show(InetItem& item) { return showIn<CfgInetForm>(INET, item); }
CfgUI::CfgFormViewBase* ConfigFrame::show(ProfilesItem& item) { return showIn<CfgProfilesForm>(PROFILES, item); }
CfgUI::CfgFormViewBase* ConfigFrame::show(POItem& item) { return showIn<CfgPOForm>(PO, item); }
CfgUI::CfgFormViewBase* ConfigFrame::show(DepsItem& item)
{
    return showIn<CfgDepsForm>(DEPARTMENTS, item);
}
