#pragma once

class CfgPartInfNode;
class QWidget;

// Checks the changed, not erased nodes of the subtree before a save: every document
// preset names a mailing preset the node has (own or inherited), and a node's
// departments are usable (a list mode with departments, an alert for a validation
// expression). The first fault is shown in a box over parent; false then.
bool validateCfgTree(CfgPartInfNode& node, QWidget* parent);
