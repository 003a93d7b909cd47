// The process interface of the cut: a host names a source video or GIF and
// an MP4 output, sets the size, transform and time range, and start cuts
// it in a forked child that reports only through its exit status.
//
// The handle is the address of the host's unsigned long, which holds the
// cut task itself from creation until dn_render_cut_process_release.
#pragma once

#include <string>

#include "orvanta/OrvantaExport.h"
#include "orvanta/RenderCutTaskType.h"

namespace Orvanta {
namespace Core {
class RenderCutTask;
}  // namespace Core
}  // namespace Orvanta

DN_EXPORT int dn_create_render_cut_process(unsigned long* handle, std::string sourceFile, std::string outputFile,
                                           Orvanta::Core::RenderCutTaskType type);
// From then on the handle owns the task.
DN_EXPORT int dn_create_render_cut_process_from_cut_task(unsigned long* handle, Orvanta::Core::RenderCutTask* task);
// 0, or -1 for a null handle.
DN_EXPORT int dn_render_cut_process_set_size(unsigned long* handle, int width, int height);
DN_EXPORT int dn_render_cut_process_set_transform(unsigned long* handle, int anchorX, int anchorY, int positionX,
                                                  int positionY, float scale, float rotation);
DN_EXPORT int dn_render_cut_process_set_start_time(unsigned long* handle, float seconds);
DN_EXPORT int dn_render_cut_process_set_duration(unsigned long* handle, float seconds);
// Blocks until the child has ended. 0: the cut was written; 1: the fork
// failed or the cut did not succeed; -1: a null handle.
DN_EXPORT int dn_render_cut_process_start(unsigned long* handle);
DN_EXPORT void dn_render_cut_process_release(unsigned long* handle);
