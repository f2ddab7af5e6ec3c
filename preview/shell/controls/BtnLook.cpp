#include "preview/shell/controls/BtnLook.h"

BtnLook btnLookFor(const BtnState& s)
{
    BtnLook look;
    // A ticked check box stays down.
    const bool down = s.pressed || (s.checkBoxMode && s.checkState);
    const bool hot = s.hovered || down;
    look.background = hot ? BtnColours::Hot : s.focused ? BtnColours::Focused : BtnColours::Normal;
    look.text = hot ? BtnColours::Hot : BtnColours::Normal;
    if (!s.flat)
        look.frame = down ? BtnFrame::Sunken : BtnFrame::Raised;
    else if (s.drawBorder)
        look.frame = down ? BtnFrame::Sunken : s.hovered ? BtnFrame::Raised : BtnFrame::None;
    // A check box shows its resting icon while hovered: only the tick changes it.
    const bool resting = !down && (s.checkBoxMode || !s.hovered);
    if (s.hasNormalIcon && resting)
        look.icon = BtnIcon::Normal;
    else if (s.hasFirstIcon)
        look.icon = BtnIcon::First;
    look.iconDisabled = s.disabled;
    look.textEmbossed = s.disabled;
    look.shifted = down && !s.checkBoxMode;
    return look;
}
