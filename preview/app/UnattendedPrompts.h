#pragma once

#include "preview/qtmfc/Prompts.h"

// The boxes of a session that nobody sees (no display, or the offscreen platform): each
// is logged and answered as if it had been closed, so the program goes on instead of
// waiting for a click that cannot come.
class UnattendedPrompts : public qtmfc::Prompts {
public:
    int show(const qtmfc::Prompt& prompt, QWidget* parent = nullptr) override;
};
