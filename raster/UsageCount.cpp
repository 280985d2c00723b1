#include "raster/UsageCount.h"

// Both marks are one atomic read-modify-write on the same count, so of a reader and a writer that
// arrive together exactly one sees the other's mark: the later one backs off.

ReadMark::ReadMark(std::atomic<int32_t>& count)
{
    if (count.fetch_add(UsageReadMark) + UsageReadMark < UsageWriteMark)
        held_ = &count;
    else
        count.fetch_sub(UsageReadMark);
}

ReadMark::~ReadMark()
{
    if (held_)
        held_->fetch_sub(UsageReadMark);
}

WriteMark::WriteMark(std::atomic<int32_t>& count)
{
    if (count.fetch_add(UsageWriteMark) < UsageReadMark)
        held_ = &count;
    else
        count.fetch_sub(UsageWriteMark);
}

WriteMark::~WriteMark()
{
    if (held_)
        held_->fetch_sub(mark_);
}

void WriteMark::DowngradeToRead()
{
    if (!held_ || mark_ == UsageReadMark)
        return;
    held_->fetch_sub(UsageWriteMark - UsageReadMark);
    mark_ = UsageReadMark;
}
