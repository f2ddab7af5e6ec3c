/*
 * Carries an edit's changed mark up the parent links, root included.
 */
#include "preview/config/tree/CfgPartInfI.h"

void CfgPartInfI::setChanged()
{
    for (CfgPartInfI* item = this; item; item = item->parent)
        item->changed = true;
}
