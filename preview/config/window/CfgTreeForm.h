#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <string>

namespace Cfg {
class Id;
}
class ConfigFrame;
class ConfigMFCDoc;
class CfgPartInfNode;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The left pane of the configuration window (form 231): the node tree, the Save and
// Save Server buttons, and the node commands of the tree's context menu. Every change it
// makes stays in the document until the user saves.
class CfgTreeForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int FORM_ID = 231;
    static constexpr int TREE_ID = 1542;
    static constexpr int ID_FIND = 485;
    static constexpr int ID_DELETE = 449;
    static constexpr int ID_NEW_ACCOUNT = 495;
    static constexpr int ID_NEW_UNIT = 498;
    static constexpr int ID_NEW_USER = 497;
    static constexpr int ID_RENAME = 501;
    static constexpr int ID_MOVE = 503;
    static constexpr int ID_SERVICE_REGISTRATION = 499;
    static constexpr int ID_IMPERSONATE = 460;
    static constexpr int ID_DEFAULT_IMPERSONATION = 505;

    static constexpr const char* EXISTS = "Node with this name already exists";
    static constexpr const char* EXISTS_ERASED =
        "Erased node with this name already exists. Please save and reload the configuration from server.";
    static constexpr const char* IMPERSONATED = "Impersonation successful";
    static constexpr const char* CLIENT_FILE_FAILED = "Failed to save client configuration file ";
    static constexpr const char* NO_TEST_LIVE =
        "Default impersonation is set in Test/Live configuration.\nNo such configurtion is currently selected";
    static constexpr const char* TEST_LIVE_FAILED = "Failed to save configuration file ";

    CfgTreeForm(ConfigMFCDoc& doc, ConfigFrame& frame, QWidget* parent);
    ~CfgTreeForm() override;

    QTreeWidget* tree() const noexcept { return tree_; }
    QPushButton* saveButton() const noexcept { return save_; }
    QPushButton* saveServerButton() const noexcept { return saveServer_; }

    // The node commands act on the item of the last right click.
    QTreeWidgetItem* contextItem = nullptr;
    // The administration tool's Test or Live configuration file the program works with;
    // empty while none is chosen.
    QString testLiveCfgFile;

    // The context menu for a right click on hit (null: empty space); sets contextItem.
    std::unique_ptr<QMenu> makeContextMenu(QTreeWidgetItem* hit);
    // Runs one of the node commands by id.
    void runCommand(int id);

    // Greys the item and its descendants with the erased image.
    static void disableSubtree(QTreeWidgetItem* item);
    // Depth first from start (null: every root item); the item carrying object.
    QTreeWidgetItem* findItemByData(QTreeWidgetItem* start, const void* object) const;
    static QTreeWidgetItem* findItemIn(QTreeWidget& tree, const void* object);

private:
    void onContextMenu(const QPoint& pos);
    void onSelectionChanged();
    void onDelete();
    void createChildNode(const std::string& prefix, int kind);
    void onRename();
    void onMove();
    void onServiceRegistration();
    void onImpersonate();
    void onDefaultImpersonation();
    // The node of the context item; null without one.
    CfgPartInfNode* contextNode() const;
    CfgPartInfNode* firstRootNode() const;
    // Refuses an id that a child of parent has already; true when refused.
    bool refuseDuplicate(const CfgPartInfNode& parent, const Cfg::Id& id);
    void prompt(const QString& text, int icon);

    ConfigMFCDoc& doc_;
    ConfigFrame& frame_;
    QTreeWidget* tree_;
    QPushButton* save_;
    QPushButton* saveServer_;
};
