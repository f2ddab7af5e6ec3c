#pragma once

class QImage;

// Turns a drawn page grey the way a black-and-white print shows it: every pixel that is
// not pure white gets the integer luma ⌊30r/100⌋ + ⌊59g/100⌋ + ⌊11b/100⌋ in all three
// channels; white stays white. The image becomes Format_RGB32 when it is not already.
void greyPage(QImage& image);
