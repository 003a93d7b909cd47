/*
 * Hands the record's filters and watermarks to the image task, then commits and starts it; the
 * task is owned here, the record is not.
 */
#include "Task/RenderImageProcessTask.h"


#include "Log/corelog.h"
#include "Task/RenderImageProcessData.h"
#include "Task/RenderImageTask.h"

namespace Orvanta {
namespace Core {

RenderImageProcessTask::RenderImageProcessTask(RenderImageProcessData* data, RenderImageTask* task)
    : mData(data), mTask(task) {}

RenderImageProcessTask::~RenderImageProcessTask() { delete mTask; }

bool RenderImageProcessTask::simple() {
    // A render without a filter is refused even when there are watermarks to draw.
    if (mData->images.empty() || mData->outputFolder.empty() || mData->filters.empty()) {
        DNLogInfo("Child RenderImagePocessTask invalid %d, %d, %d, %d", mData->pid,
                  static_cast<int>(mData->images.size()), static_cast<int>(mData->outputFolder.size()),
                  static_cast<int>(mData->filters.size()));
        return false;
    }
    for (const std::string& filter : mData->filters) {
        // Passing through c_str() builds a fresh string that ends at the first zero byte.
        mTask->addFilter(std::string(filter.c_str()));
    }
    for (const Watermark& watermark : mData->watermarks) {
        mTask->addWatermark(watermark);
    }
    // Comes after the lists are filled, because commit() builds the filters and watermarks into
    // the render context.
    mTask->commit();
    return mTask->start();
}

}  // namespace Core
}  // namespace Orvanta
