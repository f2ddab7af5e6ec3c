#pragma once

class QString;
class QWidget;

// A warning box of the configuration editor (OK only), captioned with the program's name.
void warnUser(QWidget* parent, const QString& text);
