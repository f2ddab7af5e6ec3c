/*
 * Builds each text once, on its first call, and returns a reference that stays valid until static
 * destruction.
 */
#include "preview/shell/FixedTexts.h"

#include "preview/shell/StringConv.h"
#include "shared/ipc/SvcProxy.h"

namespace FixedTexts {

const QString& LOCALHOST_W()
{
    static const QString text = toWide(Ipc::SvcProxy::LOCALHOST);
    return text;
}

const QString& DEFAULT_DB_PORT_W()
{
    static const QString text = QStringLiteral("45678");
    return text;
}

} // namespace FixedTexts
