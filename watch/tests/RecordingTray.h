/*
 * Stands in for the real tray in tests: what it is asked to display or remove is appended to one
 * list as text, in order, for comparison, while the handlers stay public so that a test can fire
 * them as a click would.
 */
#pragma once

#include "watch/TrayI.h"

#include <string>
#include <vector>

// A tray that writes down what it is asked to do.
class RecordingTray : public TrayI {
public:
    void setHandlers(Handlers h) override { handlers = std::move(h); }
    bool available() const override { return hasTray; }
    void showIcon(const QString& tip) override { calls.push_back("icon " + tip.toStdString()); }
    void setTip(const QString& tip) override { calls.push_back("tip " + tip.toStdString()); }
    void showBalloon(const QString& title, const QString& text) override
    {
        calls.push_back("balloon " + title.toStdString() + ": " + text.toStdString());
    }
    void removeIcon() override { calls.push_back("remove"); }

    Handlers handlers;
    bool hasTray = true;
    std::vector<std::string> calls;
};
