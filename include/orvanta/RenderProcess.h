// The process interface of the template render: a host creates a render,
// sets its options, and starts it; the render runs in a forked child that
// reports over a message queue of its own.
//
// The handle is the address of the host's unsigned long, which holds the
// render's record from creation until dn_render_process_release. Tasks and
// watermarks are the engine's own types, declared here only by name; a host
// adds watermarks with dn_render_process_add_watermark.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "orvanta/AudioTrackInfo.h"
#include "orvanta/OrvantaExport.h"

namespace Orvanta {
namespace Core {
class RenderTask;
struct Watermark;
}  // namespace Core
}  // namespace Orvanta

// Receives the handle given to start or cancel and one of "start",
// "update", "end", "fail", "cancel", "crash".
typedef void (*dn_render_process_callback)(unsigned long* handle, const char* message);

extern "C" {

DN_EXPORT int dn_create_render_process(unsigned long* handle, const char* templateFolder, const char* outputFile);
DN_EXPORT int dn_create_render_process_from_task(unsigned long* handle, Orvanta::Core::RenderTask* task);

DN_EXPORT int dn_render_process_set_replaceable_files(unsigned long* handle, std::vector<std::string>& paths,
                                                      bool adapt);
DN_EXPORT int dn_render_process_set_replaceable_json(unsigned long* handle, std::string& json, bool adapt);
DN_EXPORT int dn_render_process_set_advance_replaceable_json(unsigned long* handle, std::string& json);
DN_EXPORT int dn_render_process_set_dynamic_sub_files(unsigned long* handle, std::string& json);
DN_EXPORT int dn_render_process_set_dynamic_sub_texts(unsigned long* handle, std::string& json);
DN_EXPORT int dn_render_process_set_asset_path(unsigned long* handle, std::string& path);
DN_EXPORT int dn_render_process_set_inkveld_path(unsigned long* handle, std::string& path);
DN_EXPORT int dn_render_process_set_draw_text_mode(unsigned long* handle, int mode);
DN_EXPORT int dn_render_process_set_music_path(unsigned long* handle, std::string& path, bool loop);
DN_EXPORT int dn_render_process_set_music_enable(unsigned long* handle, bool enable);
DN_EXPORT int dn_render_process_set_music_loop(unsigned long* handle, bool loop);
DN_EXPORT int dn_render_process_set_music_fadeout_duration(unsigned long* handle, int seconds);
DN_EXPORT int dn_render_process_set_music_volume(unsigned long* handle, float volume);
DN_EXPORT int dn_render_process_set_snapshot_dir(unsigned long* handle, std::string& dir);
DN_EXPORT int dn_render_process_set_font_dir(unsigned long* handle, std::string& dir);
DN_EXPORT int dn_render_process_set_snapshot_frames(unsigned long* handle, std::vector<int>& frames);
DN_EXPORT int dn_render_process_set_bitrate_control(unsigned long* handle, float factor);
DN_EXPORT int dn_render_process_set_audio_tracks(unsigned long* handle,
                                                 std::vector<Orvanta::Public::AudioTrackInfo>& tracks);
DN_EXPORT int dn_render_process_set_retain_audio_of_video(unsigned long* handle, bool retain);
DN_EXPORT int dn_render_process_set_use_hardware_encoder(unsigned long* handle, bool use);
DN_EXPORT int dn_render_process_set_output_ratio(unsigned long* handle, int ratio);
DN_EXPORT int dn_render_process_set_dynamic_adapt_video(unsigned long* handle, bool adapt);
DN_EXPORT int dn_render_process_set_loop_asset(unsigned long* handle, bool loop);
DN_EXPORT int dn_render_process_enable_source_manager(unsigned long* handle, long long bytes);
DN_EXPORT int dn_render_process_add_watermark(unsigned long* handle, std::vector<std::string> files, float x,
                                              float y, float inPoint, float duration, float scaleX, float scaleY);

DN_EXPORT int dn_render_process_load_sys_font();

// Blocks until the child has ended. 0: the child ended normally (the
// render's outcome is in the status and error); -1: a null handle, no
// queue, or the child crashed; -2: cancelled; 20040: fork failed.
DN_EXPORT int dn_render_process_start(unsigned long* handle, dn_render_process_callback callback);
DN_EXPORT void dn_render_process_cancel(unsigned long* handle, dn_render_process_callback callback);
DN_EXPORT float dn_render_process_progress(unsigned long* handle);
DN_EXPORT const char* dn_render_process_status(unsigned long* handle);
DN_EXPORT int dn_render_process_error(unsigned long* handle);
DN_EXPORT void dn_render_process_release(unsigned long* handle);

}  // extern "C"

// These take or return standard-library types by value and keep C++ names.
DN_EXPORT int dn_create_render_clip_process(unsigned long* handle, const char* outputFile, int messageId);
DN_EXPORT int dn_render_clip_process_set_params(unsigned long* handle, int width, int height, float fps);
DN_EXPORT int dn_render_process_set_lua_main_file(unsigned long* handle, std::string file);
DN_EXPORT int dn_render_process_set_lua_dir(unsigned long* handle, std::string dir);
DN_EXPORT int dn_render_process_set_lua_data(unsigned long* handle, std::string data);
DN_EXPORT int dn_render_process_set_watermarks(unsigned long* handle, std::vector<Orvanta::Core::Watermark> watermarks);
DN_EXPORT std::map<std::string, std::string> dn_render_process_rendered_info(unsigned long* handle);
DN_EXPORT bool dn_msg_key_compare(const char* a, const char* b);
