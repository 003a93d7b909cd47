/*
 * Owns the child's cut task: startRender gives the result of its start(), or false without a task.
 */
#include "Task/RenderCutProcessTask.h"

#include "Task/RenderCutTask.h"

namespace Orvanta {
namespace Core {

RenderCutProcessTask::~RenderCutProcessTask() { delete mTask; }

bool RenderCutProcessTask::startRender() { return mTask && mTask->start(); }

}  // namespace Core
}  // namespace Orvanta
