/*
 * Exposes a template render as free functions on a handle whose value is the address of a
 * RenderProcessData record with its RenderTask. A create function fills the handle, setters pass
 * their values to the task or its Config, start forks a child and blocks until it has ended, and
 * release frees the record. Settings have to be made before start, because the child renders from
 * the copy of memory it gets at the fork. While start blocks, other threads may read progress,
 * status, error and info, or ask for a cancel over the render's message queue.
 */
#include "Task/RenderProcess.h"

#include <cstring>
#include <utility>

#include "Base/RenderThread.h"
#include "Base/Unique.h"
#include "Log/corelog.h"
#include "Manager/RenderSettings.h"
#include "Task/ExportGuard.h"
#include "Task/RenderProcessData.h"
#include "Task/RenderTask.h"
#include "Template/Config.h"

using Orvanta::Core::Config;
using Orvanta::Core::guardExport;
using Orvanta::Core::guardExportVoid;
using Orvanta::Core::RenderProcessData;
using Orvanta::Core::RenderTask;
using Orvanta::Core::Unique;

namespace {

RenderProcessData* record(unsigned long* handle) {
    return Orvanta::Core::handleTarget<RenderProcessData>(handle);
}

// Overwrites what the handle held and frees nothing, so a handle in use has to be released before
// it is given to a create function again.
void store(unsigned long* handle, RenderProcessData* data) { *handle = reinterpret_cast<unsigned long>(data); }

// Runs fn on the record's task; -1 (or nullHandleResult) without a record.
template <typename Fn>
int withTask(unsigned long* handle, Fn fn, int nullHandleResult = -1) {
    // The result only tells whether fn was run: it is 0 whatever the setter inside did with its
    // value.
    RenderProcessData* data = record(handle);
    if (!data || !data->mTask) {
        return nullHandleResult;
    }
    fn(data->mTask);
    return 0;
}

// Runs fn on the task's configuration, when there is one.
template <typename Fn>
int withConfig(unsigned long* handle, Fn fn) {
    // A task without a configuration gives 0 as well, with fn left out, so 0 from a music setter
    // does not prove that the value was taken.
    return withTask(handle, [&fn](RenderTask* task) {
        if (Config* config = task->renderConfig()) {
            fn(config);
        }
    });
}

}  // namespace

extern "C" {

// The record is told that it owns the task, so dn_render_process_release deletes both.
int dn_create_render_process(unsigned long* handle, const char* templateFolder, const char* outputFile) {
    return guardExport<int>(-1, "dn_create_render_process", [&]() -> int {
        auto* task = new RenderTask(templateFolder, outputFile, nullptr);
        store(handle, new RenderProcessData(Unique::getMsgCounter(), task, true));
        return 0;
    });
}

// The task stays the caller's: release frees the record and leaves the task alone. The record
// keeps the bare pointer, so the task has to outlive the setters and the start made through this
// handle.
int dn_create_render_process_from_task(unsigned long* handle, RenderTask* task) {
    return guardExport<int>(-1, "dn_create_render_process_from_task", [&]() -> int {
        store(handle, new RenderProcessData(Unique::getMsgCounter(), task, false));
        return 0;
    });
}

int dn_render_process_set_replaceable_files(unsigned long* handle, std::vector<std::string>& paths, bool adapt) {
    return guardExport<int>(-1, "dn_render_process_set_replaceable_files", [&]() -> int {
        return withTask(handle, [&](RenderTask* task) { task->setReplaceablePaths(paths, adapt); });
    });
}

int dn_render_process_set_replaceable_json(unsigned long* handle, std::string& json, bool adapt) {
    return guardExport<int>(-1, "dn_render_process_set_replaceable_json", [&]() -> int {
        return withTask(handle, [&](RenderTask* task) { task->setReplaceableConfigJson(json, adapt); });
    });
}

int dn_render_process_set_advance_replaceable_json(unsigned long* handle, std::string& json) {
    return guardExport<int>(-1, "dn_render_process_set_advance_replaceable_json", [&]() -> int {
        return withTask(handle, [&](RenderTask* task) { task->setAdvanceReplaceableJson(json); });
    });
}

int dn_render_process_set_dynamic_sub_files(unsigned long* handle, std::string& json) {
    return guardExport<int>(-1, "dn_render_process_set_dynamic_sub_files", [&]() -> int {
        // A handle without a record gives 1 here, not -1, so callers have to test for nonzero
        // rather than for negative results.
        return withTask(handle, [&](RenderTask* task) { task->setDynamicSubImgJson(json); }, 1);
    });
}

int dn_render_process_set_dynamic_sub_texts(unsigned long* handle, std::string& json) {
    return guardExport<int>(-1, "dn_render_process_set_dynamic_sub_texts", [&]() -> int {
        return withTask(handle, [&](RenderTask* task) { task->setDynamicSubTextJson(json); }, 1);
    });
}

int dn_render_process_set_asset_path(unsigned long* handle, std::string& path) {
    return guardExport<int>(-1, "dn_render_process_set_asset_path", [&]() -> int {
        return withTask(handle, [&](RenderTask* task) { task->setAssetDir(path); });
    });
}

int dn_render_process_set_inkveld_path(unsigned long* handle, std::string& path) {
    return guardExport<int>(-1, "dn_render_process_set_inkveld_path", [&]() -> int {
        return withTask(handle, [&](RenderTask* task) { task->setInkveldDir(path); });
    });
}

int dn_render_process_set_draw_text_mode(unsigned long* handle, int mode) {
    return guardExport<int>(-1, "dn_render_process_set_draw_text_mode", [&]() -> int {
        // Any nonzero mode counts as 1: a mode of 2 or -1 reaches the task as 1.
        return withTask(handle, [&](RenderTask* task) { task->setDrawTextMode(mode != 0 ? 1 : 0); });
    });
}

int dn_render_process_set_music_path(unsigned long* handle, std::string& path, bool loop) {
    return guardExport<int>(-1, "dn_render_process_set_music_path", [&]() -> int {
        return withConfig(handle, [&](Config* config) {
            config->setMusicPath(path);
            config->setMusicLoop(loop);
        });
    });
}

int dn_render_process_set_music_enable(unsigned long* handle, bool enable) {
    return guardExport<int>(-1, "dn_render_process_set_music_enable", [&]() -> int {
        return withConfig(handle, [&](Config* config) {
            // Disabling works by clearing the path, so enabling later brings no music back: the
            // path has to be set again with dn_render_process_set_music_path.
            if (!enable) {
                config->setMusicPath("");
            }
        });
    });
}

int dn_render_process_set_music_loop(unsigned long* handle, bool loop) {
    return guardExport<int>(-1, "dn_render_process_set_music_loop", [&]() -> int {
        return withConfig(handle, [&](Config* config) { config->setMusicLoop(loop); });
    });
}

int dn_render_process_set_music_fadeout_duration(unsigned long* handle, int seconds) {
    return guardExport<int>(-1, "dn_render_process_set_music_fadeout_duration", [&]() -> int {
        return withConfig(handle, [&](Config* config) { config->setMusicFadeoutDuration(seconds); });
    });
}

int dn_render_process_set_music_volume(unsigned long* handle, float volume) {
    return guardExport<int>(-1, "dn_render_process_set_music_volume", [&]() -> int {
        return withConfig(handle, [&](Config* config) { config->setMusicVolume(volume); });
    });
}

int dn_render_process_set_snapshot_dir(unsigned long* handle, std::string& dir) {
    return guardExport<int>(-1, "dn_render_process_set_snapshot_dir", [&]() -> int {
        return withTask(handle, [&](RenderTask* task) { task->setSnapShotDir(dir); });
    });
}

int dn_render_process_set_font_dir(unsigned long* handle, std::string& dir) {
    return guardExport<int>(-1, "dn_render_process_set_font_dir", [&]() -> int {
        return withTask(handle, [&](RenderTask* task) { task->setFontDir(dir); });
    });
}

int dn_render_process_set_snapshot_frames(unsigned long* handle, std::vector<int>& frames) {
    return guardExport<int>(-1, "dn_render_process_set_snapshot_frames", [&]() -> int {
        return withTask(handle, [&](RenderTask* task) { task->setSnapFrames(frames); });
    });
}

int dn_render_process_set_bitrate_control(unsigned long* handle, float factor) {
    return guardExport<int>(-1, "dn_render_process_set_bitrate_control", [&]() -> int {
        return withTask(handle, [&](RenderTask* task) { task->setBitrateControl(factor); });
    });
}

int dn_render_process_set_audio_tracks(unsigned long* handle, std::vector<Orvanta::Public::AudioTrackInfo>& tracks) {
    return guardExport<int>(-1, "dn_render_process_set_audio_tracks", [&]() -> int {
        return withTask(handle, [&](RenderTask* task) {
            for (auto& track : tracks) {
                task->addAudioTrack(track);
            }
        });
    });
}

int dn_render_process_set_retain_audio_of_video(unsigned long* handle, bool retain) {
    return guardExport<int>(-1, "dn_render_process_set_retain_audio_of_video", [&]() -> int {
        return withTask(handle, [&](RenderTask* task) { task->setRetainAudioOfVideo(retain); });
    });
}

int dn_render_process_set_use_hardware_encoder(unsigned long* handle, bool use) {
    return guardExport<int>(-1, "dn_render_process_set_use_hardware_encoder", [&]() -> int {
        return withTask(handle, [&](RenderTask* task) { task->setUseHardwareEncoder(use); });
    });
}

int dn_render_process_set_output_ratio(unsigned long* handle, int ratio) {
    return guardExport<int>(-1, "dn_render_process_set_output_ratio", [&]() -> int {
        return withTask(handle, [&](RenderTask* task) { task->setOutputRatio(ratio); });
    });
}

int dn_render_process_set_dynamic_adapt_video(unsigned long* handle, bool adapt) {
    return guardExport<int>(-1, "dn_render_process_set_dynamic_adapt_video", [&]() -> int {
        return withTask(handle, [&](RenderTask* task) { task->setAdaptVideo(adapt); });
    });
}

int dn_render_process_set_loop_asset(unsigned long* handle, bool loop) {
    return guardExport<int>(-1, "dn_render_process_set_loop_asset", [&]() -> int {
        return withTask(handle, [&](RenderTask* task) { task->setLoopAsset(loop); });
    });
}

int dn_render_process_enable_source_manager(unsigned long* handle, long long bytes) {
    return guardExport<int>(-1, "dn_render_process_enable_source_manager", [&]() -> int {
        return withTask(handle, [&](RenderTask* task) { task->enableSourceManager(bytes); });
    });
}

int dn_render_process_add_watermark(unsigned long* handle, std::vector<std::string> files, float x, float y,
                                    float inPoint, float duration, float scaleX, float scaleY) {
    return guardExport<int>(-1, "dn_render_process_add_watermark", [&]() -> int {
        return withTask(handle, [&](RenderTask* task) {
            Orvanta::Core::Watermark watermark;
            watermark.files = std::move(files);
            watermark.position = Orvanta::Core::Vec2(x, y);
            // The second part is a length, not an end: an inPoint of 2 with a duration of 3 is
            // stored as (2, 3), not (2, 5).
            watermark.time = Orvanta::Core::Vec2(inPoint, duration);
            watermark.scale = Orvanta::Core::Vec2(scaleX, scaleY);
            task->addWatermark(std::move(watermark));
        });
    });
}

// Takes no handle, since it acts on RenderSettings and not on one record. It has to be called
// before start for the child to inherit the outcome.
int dn_render_process_load_sys_font() {
    return guardExport<int>(-1, "dn_render_process_load_sys_font", [&]() -> int {
        Orvanta::Core::RenderSettings::loadSystemFont();
        return 0;
    });
}

// Blocks until the child has ended and its last messages are read. The result is 0 after an exit
// with status 0, -2 after a cancel, -1 for a missing record, a queue that could not be made or a
// child that ended badly, and 20040 when the fork failed. The callback runs on the receiver's
// thread while the child lives and on the calling thread afterwards.
int dn_render_process_start(unsigned long* handle, dn_render_process_callback callback) {
    return guardExport<int>(-1, "dn_render_process_start", [&]() -> int {
        RenderProcessData* data = record(handle);
        if (!data) {
            // Nothing was rendered: not a success.
            return -1;
        }
        return Orvanta::Core::runRenderProcess(data, callback, handle);
    });
}

// Only asks for the end: the child's listener takes the text, answers with a cancel message and
// tells its task to stop. Since start blocks, the call has to come from another thread or from the
// callback.
void dn_render_process_cancel(unsigned long* handle, dn_render_process_callback callback) {
    guardExportVoid("dn_render_process_cancel", [&] {
        RenderProcessData* data = record(handle);
        if (!data) {
            return;
        }
        // Before start has made the queue, and after it was removed, there is
        // no queue of this render to send on.
        data->sendMessage(Orvanta::Core::kMessageToChild, "terminate");
        // The host hears of the cancel at once, before the child has reacted; the record's own
        // status changes only when the child's answer or its end arrives.
        if (callback) {
            callback(handle, Orvanta::Core::kProcessStatusCancel);
        }
    });
}

// The last number the child sent in an update message, or 0 without a record. The field is atomic,
// so another thread can poll it while start blocks.
float dn_render_process_progress(unsigned long* handle) {
    return guardExport<float>(0.0f, "dn_render_process_progress", [&]() -> float {
        RenderProcessData* data = record(handle);
        return data ? data->mProgress.load() : 0.0f;
    });
}

// The statuses a render sets are constant texts, not copies: the caller must not free them, and
// they stay valid after the record is released.
const char* dn_render_process_status(unsigned long* handle) {
    return guardExport<const char*>(nullptr, "dn_render_process_status", [&]() -> const char* {
        RenderProcessData* data = record(handle);
        return data ? data->mStatus.load() : nullptr;
    });
}

// -1 stands for a missing record or a render that ended badly, -2 for a cancelled one. Other codes
// come from the child's error messages, and start replaces them when the child ends badly.
int dn_render_process_error(unsigned long* handle) {
    return guardExport<int>(-1, "dn_render_process_error", [&]() -> int {
        RenderProcessData* data = record(handle);
        return data ? data->mError.load() : -1;
    });
}

// Must not run while start is still blocked on the same handle, since start goes on using the
// record until it returns.
void dn_render_process_release(unsigned long* handle) {
    guardExportVoid("dn_render_process_release", [&] {
        RenderProcessData* data = record(handle);
        if (!data) {
            return;
        }
        DNLogInfo("RenderProcessData release");
        // Waits for the receiver to finish with the last messages.
        delete data->mReceiverThread;
        data->mReceiverThread = nullptr;
        // The receiver's thread has to be gone before this, as it reads from the queue and writes
        // to the record. After a completed start the queue is already removed and this does
        // nothing.
        data->removeQueue();
        // A task given to dn_create_render_process_from_task is left to its owner. The record goes
        // last, since the flag and the task pointer are read from it.
        if (data->mOwnsTask) {
            delete data->mTask;
        }
        delete data;
        *handle = 0;
    });
}

}  // extern "C"

// The caller picks the id, where the other create functions take one from the counter. It only
// feeds the logged key; the queue is created private, so renders with equal ids do not read each
// other's messages.
int dn_create_render_clip_process(unsigned long* handle, const char* outputFile, int messageId) {
    return guardExport<int>(-1, "dn_create_render_clip_process", [&]() -> int {
        auto* task = new RenderTask(outputFile, nullptr);
        store(handle, new RenderProcessData(messageId, task, true));
        return 0;
    });
}

int dn_render_clip_process_set_params(unsigned long* handle, int width, int height, float fps) {
    return guardExport<int>(-1, "dn_render_clip_process_set_params", [&]() -> int {
        RenderProcessData* data = record(handle);
        // Only a task whose configMode() is 1 takes a configuration made from plain sizes, so -1
        // can mean a task of another mode as well as a missing record.
        if (!data || !data->mTask || data->mTask->configMode() != 1) {
            return -1;
        }
        auto* config = new Config(width, height, static_cast<double>(fps), 1, "context", 32);
        data->mTask->setConfig(config, true);
        return 0;
    });
}

int dn_render_process_set_lua_main_file(unsigned long* handle, std::string file) {
    return guardExport<int>(-1, "dn_render_process_set_lua_main_file", [&]() -> int {
        return withTask(handle, [&](RenderTask* task) { task->setLuaMainFile(std::move(file)); });
    });
}

int dn_render_process_set_lua_dir(unsigned long* handle, std::string dir) {
    return guardExport<int>(-1, "dn_render_process_set_lua_dir", [&]() -> int {
        return withTask(handle, [&](RenderTask* task) { task->setLuaDir(std::move(dir)); });
    });
}

int dn_render_process_set_lua_data(unsigned long* handle, std::string data) {
    return guardExport<int>(-1, "dn_render_process_set_lua_data", [&]() -> int {
        return withTask(handle, [&](RenderTask* task) { task->setLuaData(std::move(data)); });
    });
}

int dn_render_process_set_watermarks(unsigned long* handle, std::vector<Orvanta::Core::Watermark> watermarks) {
    return guardExport<int>(-1, "dn_render_process_set_watermarks", [&]() -> int {
        return withTask(handle, [&](RenderTask* task) {
            // Nothing is cleared first: two calls with two entries each make four addWatermark
            // calls.
            for (const auto& watermark : watermarks) {
                task->addWatermark(watermark);
            }
        });
    });
}

// Holds what the child sent as key:value, apart from update and error, which have their own
// functions. The map is copied under the record's lock, so the receiver may still be adding to it.
std::map<std::string, std::string> dn_render_process_rendered_info(unsigned long* handle) {
    return guardExport<std::map<std::string, std::string>>(std::map<std::string, std::string>(), "dn_render_process_rendered_info", [&]() -> std::map<std::string, std::string> {
        RenderProcessData* data = record(handle);
        return data ? data->infoCopy() : std::map<std::string, std::string>();
    });
}

// Compares contents, not addresses. A null on either side gives false, so two nulls do not count
// as equal.
bool dn_msg_key_compare(const char* a, const char* b) { return a && b && strcmp(a, b) == 0; }
