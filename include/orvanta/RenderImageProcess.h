// The process interface of the still-image render: a host names images, an
// output folder, filter templates and watermarks; start renders them in a
// forked child and reports only through the child's exit status.
//
// The handle is the address of the host's unsigned long, which holds the
// render's record from creation until dn_render_image_process_release.
// A host adds watermarks with dn_render_image_process_add_watermark.
#pragma once

#include <string>
#include <vector>

#include "orvanta/OrvantaExport.h"

namespace Orvanta {
namespace Core {
struct Watermark;
}  // namespace Core
}  // namespace Orvanta

DN_EXPORT int dn_create_render_image_process(unsigned long* handle, std::vector<std::string> images,
                                             std::string outputFolder);
// 0, or -1 for a null handle.
DN_EXPORT int dn_render_image_process_set_filters(unsigned long* handle, std::vector<std::string> filters);
DN_EXPORT int dn_render_image_process_add_filter(unsigned long* handle, std::string filter);
DN_EXPORT int dn_render_image_process_set_watermarks(unsigned long* handle,
                                                    std::vector<Orvanta::Core::Watermark> watermarks);
DN_EXPORT int dn_render_image_process_add_watermark(unsigned long* handle, std::vector<std::string> files, float x,
                                                   float y, float inPoint, float duration, float scaleX,
                                                   float scaleY);
// Blocks until the child has ended. 0: every image was written; 1: the
// fork failed or the render did not succeed; -1: a null handle.
DN_EXPORT int dn_render_image_process_start(unsigned long* handle);
DN_EXPORT void dn_render_image_process_release(unsigned long* handle);
