/*
 * Creates and copies pages and guards their data slot, taking the mutex for each single access so
 * that a loader and the owner can use the slot from different threads.
 */
#include "outside/libVLMeta/model/CVLPage.h"

std::shared_ptr<CVLPage> CVLPage::create(std::string name)
{
    return std::shared_ptr<CVLPage>(new CVLPage(std::move(name)));
}

std::shared_ptr<CVLPage> CVLPage::clone() const
{
    std::shared_ptr<CVLPage> copy = create(name_);
    copy->colour = colour;
    copy->notRenderNow = notRenderNow;
    copy->letterhead = letterhead;
    // data() and setData() each lock their own page in turn, so the two mutexes are never held
    // together. The extraction is not carried over.
    copy->setData(data());
    return copy;
}

bool CVLPage::loaded() const
{
    std::lock_guard<std::mutex> lock(dataMutex_);
    return !data_.empty();
}

void CVLPage::release()
{
    std::lock_guard<std::mutex> lock(dataMutex_);
    data_ = SharedMemBuffer();
}

void CVLPage::setData(SharedMemBuffer data)
{
    std::lock_guard<std::mutex> lock(dataMutex_);
    data_ = std::move(data);
}

SharedMemBuffer CVLPage::data() const
{
    std::lock_guard<std::mutex> lock(dataMutex_);
    return data_;
}
