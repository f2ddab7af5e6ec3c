#pragma once

#include "preview/qtmfc/View.h"

#include <QPointer>
#include <QTableView>

#include <cstdint>
#include <memory>

// A view that hosts exactly one list control, which fills it and lives as long as it.
// Subclasses say which control: the all-mailings list, the letters of a mailing.
class ListCtrlWrapper : public qtmfc::View {
public:
    // The hosted control's object name (its control id).
    static constexpr const char* CONTROL_ID = "24574";

    class CMFCListCtrlI;

    explicit ListCtrlWrapper(qtmfc::Document& document, QWidget* parent = nullptr);
    ~ListCtrlWrapper() override;

    // Makes the control (createListCtrl) with its listStyle; a control made before goes.
    // Called once the wrapper is fully built, since createListCtrl is virtual.
    void create();
    CMFCListCtrlI* control() const { return control_; }

    void onInitialUpdate() override;
    void onUpdate(qtmfc::View* sender, int hint, QObject* object) override;

protected:
    // The control to host; none by default.
    virtual std::unique_ptr<CMFCListCtrlI> createListCtrl() { return nullptr; }

private:
    QPointer<CMFCListCtrlI> control_;
};

// The hosted control's side: its first fill, its updates and the style it is made with.
class ListCtrlWrapper::CMFCListCtrlI : public QTableView {
public:
    // Style bits of a list control, as its resources and callers name them.
    static constexpr std::uint32_t LVS_REPORT = 0x0001;
    static constexpr std::uint32_t LVS_SINGLESEL = 0x0004;
    static constexpr std::uint32_t LVS_SHOWSELALWAYS = 0x0008;
    static constexpr std::uint32_t LVS_AUTOARRANGE = 0x0100;
    static constexpr std::uint32_t LVS_EDITLABELS = 0x0200;
    static constexpr std::uint32_t LVS_OWNERDATA = 0x1000;

    using QTableView::QTableView;

    virtual void onInitialUpdate() {}
    virtual void onUpdate(qtmfc::View* sender, int hint, QObject* object) = 0;
    virtual std::uint32_t listStyle() const = 0;

    std::uint32_t style() const noexcept { return style_; }
    // Clears the bits of `remove`, sets those of `add`, and applies the result: single
    // or extended selection, the selection shown while the list has no focus, label
    // editing by F2 or a click on a selected row.
    void modifyStyle(std::uint32_t remove, std::uint32_t add);

private:
    std::uint32_t style_ = 0;
};
