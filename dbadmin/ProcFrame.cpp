/*
 * Lets the handler wait for work on IO threads and changes connections without destroying the one
 * in use. finish() and waitDone() meet at done_ under the mutex. ProxySwitch moves connections
 * from current_ to parked_, and the opening one on to first_.
 */
#include "dbadmin/ProcFrame.h"

#include "dbadmin/DBPrxsies.h"

namespace dbadmin {

void ProcFrame::finish()
{
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    cv_.notify_all();
}

void ProcFrame::waitDone()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers a finish() that came before the wait.
    cv_.wait(lock, [this] { return done_; });
}

ProxySwitch::ProxySwitch(std::unique_ptr<Ipc::SvcProxy>& current, Factory factory)
    : current_(current), factory_(factory ? std::move(factory) : Factory(DBPrxsies::getPrxy))
{
}

void ProxySwitch::open(Ipc::DB::Connect::OpenMode mode, const std::string& target)
{
    current_ = factory_(mode, target);
    opened_ = current_.get();
}

void ProxySwitch::switchTo(Ipc::DB::Connect::OpenMode mode, const std::string& target)
{
    if (parked_ && parked_.get() == opened_)
        first_ = std::move(parked_);
    // current_ now holds the older idle connection or null, which the assignment replaces.
    std::swap(current_, parked_);
    current_ = factory_(mode, target);
}

ProxySwitch::Idle ProxySwitch::takeParked()
{
    Idle idle;
    for (auto* proxy : {&parked_, &first_})
        if (*proxy)
            idle.push_back(std::move(*proxy));
    return idle;
}

} // namespace dbadmin
