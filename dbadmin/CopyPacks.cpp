// The copy packs (-cp) option.
#include "dbadmin/App.h"
#include "dbadmin/Args.h"
#include "dbadmin/Console.h"
#include "dbadmin/CopyArgs.h"
#include "dbadmin/CopyPacksProc.h"
#include "dbadmin/DBPrxsies.h"

#include <stdexcept>

namespace dbadmin {

void App::dbCopyPacks(int count, wchar_t** args)
{
    if (targetDb_ == NO_TARGET_DB)
        throw std::invalid_argument(TARGET_DB_NOT_SPECIFIED);
    const CopyArgs read = readCopyArgs(count, args);
    reportMsg("Copying mailings from \"" + read.source + "\" to \"" + targetDb_ + "\"");
    auto target = DBPrxsies::getPrxy(Ipc::DB::Connect::CREATE, targetDb_);
    auto source = DBPrxsies::getSrvPrxy(read.source);
    // The procedure outlives both connections: their last failures still reach it.
    auto proc = std::make_shared<CopyPacksProc>(*source, *target, read.start, read.end);
    proc->start();
    proc->waitDone();
    source.reset();
    target.reset();
}

} // namespace dbadmin
