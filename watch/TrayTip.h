#pragma once

#include <QString>

// The tray icon's tip for a balloon text: the text itself up to 127 characters, else
// its first 124 characters and "..." (the balloon keeps the whole text).
QString trayTip(const QString& text);
