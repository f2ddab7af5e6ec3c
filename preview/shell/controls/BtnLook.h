#pragma once

// What an image button draws in a given state; a pure function so that every state can
// be checked without drawing.
struct BtnState {
    bool flat = true;
    bool hovered = false;
    bool pressed = false; // the mouse holds it down
    bool focused = false;
    bool disabled = false;
    bool checkBoxMode = false;
    bool checkState = false;
    bool drawBorder = true;
    bool hasFirstIcon = false;  // the pressed-or-hovered icon
    bool hasNormalIcon = false; // the optional icon of the resting state
};

enum class BtnIcon { None, First, Normal };
enum class BtnFrame { None, Raised, Sunken };
// Which pair of the button's colours fills it and writes its text.
enum class BtnColours { Normal, Hot, Focused };

struct BtnLook {
    BtnIcon icon = BtnIcon::None;
    BtnFrame frame = BtnFrame::None;
    BtnColours background = BtnColours::Normal;
    BtnColours text = BtnColours::Normal;
    bool iconDisabled = false;
    bool textEmbossed = false;
    // A pressed push button draws its icon and text one pixel right and down.
    bool shifted = false;

    bool operator==(const BtnLook&) const = default;
};

BtnLook btnLookFor(const BtnState& state);
