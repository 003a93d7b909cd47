// Natives of task.QKRenderEditTask: export handles, in-process and child
// exports, progress and error, and offscreen GL contexts.
#include "GL/GLContext.h"
#include "Jni/RenderEditProcess.h"
#include "Jni/RenderEditTask.h"
#include "JniFrame.h"
#include "com_morvane_qkedit_task_QKRenderEditTask.h"

using namespace QKEdit;
using namespace QKEdit::Jni;
using Orvanta::Core::GLContext;
using Orvanta::Core::QKRenderDelegateJavaBridge;
using Orvanta::Core::RenderEditProcess;
using Orvanta::Core::RenderEditTask;
using Orvanta::Core::RenderEditTaskDelegate;

namespace {

// A handle is the delegate's address as an integer. The lookup is limited to the ExportTask kind,
// so a handle registered under another kind does not pass for a task, and the callers treat a null
// result as an unknown handle.
RenderEditTaskDelegate* taskOf(jlong handle) {
    return liveOf<RenderEditTaskDelegate>(QKLiveKind::ExportTask, handle);
}

// Zero and negative handles give null before the registry is asked, so Java can pass 0 for "no
// context".
GLContext* contextOf(jlong handle) {
    return handle > 0 ? liveOf<GLContext>(QKLiveKind::GLContext, handle) : nullptr;
}

// The task of the handle when its edit is still alive.
RenderEditTask* exportableTask(jlong handle) {
    RenderEditTaskDelegate* delegate = taskOf(handle);
    if (!delegate)
        return nullptr;
    // The task keeps a plain pointer to its edit, and the edit can be released while the export
    // handle lives on. The pointer is therefore turned back into a handle and looked up again
    // before an export uses it.
    RenderEditTask* task = delegate->task();
    if (!objectOf<QKDNEditManager>(handleOf(task->editManager()))) {
        DNLogError("QKRenderEditTask: the edit of the export was released");
        return nullptr;
    }
    return task;
}

}  // namespace

// The returned handle stands for the delegate, not the task. The natives below go through the
// delegate for progress and error and call task() on it for the export itself.
JNIEXPORT jlong JNICALL Java_com_morvane_qkedit_task_QKRenderEditTask_nCreateRenderTask(JNIEnv* env, jclass,
                                                                                        jlong edit,
                                                                                        jstring outputPath) {
    return guarded<jlong>(0, [&]() -> jlong {
        QKDNEditManager* manager = objectOf<QKDNEditManager>(edit);
        if (!manager || !outputPath)
            return 0;
        JString path(env, outputPath);
        // The path is checked before anything is allocated, so this early return leaves nothing to
        // free.
        if (!path.ok())
            return 0;
        auto* task = new RenderEditTask(manager, false);
        task->setOutputFile(path.str());
        auto* delegate = new RenderEditTaskDelegate(task);
        // taskOf finds registered delegates only, so the registration has to come before Java gets
        // the handle.
        QKLiveObjects::add(QKLiveKind::ExportTask, delegate);
        return reinterpret_cast<jlong>(delegate);
    });
}

JNIEXPORT jboolean JNICALL Java_com_morvane_qkedit_task_QKRenderEditTask_nSetBitrateControl(JNIEnv*, jclass,
                                                                                            jlong task,
                                                                                            jfloat factor) {
    return guarded<jboolean>(JNI_FALSE, [&]() -> jboolean {
        RenderEditTaskDelegate* delegate = taskOf(task);
        // Written as !(factor > 0) rather than factor <= 0 so that NaN is refused too, along with
        // zero and negative factors.
        if (!delegate || !(factor > 0))
            return JNI_FALSE;
        delegate->task()->setBitrateControl(factor);
        return JNI_TRUE;
    });
}

JNIEXPORT jint JNICALL Java_com_morvane_qkedit_task_QKRenderEditTask_nSaveVideo(JNIEnv*, jclass, jlong task) {
    return guarded<jint>(-1, [&]() -> jint {
        // Both save natives go through exportableTask, so an unknown handle and a released edit
        // give the same -1.
        RenderEditTask* exported = exportableTask(task);
        return exported ? exported->saveVideo() : -1;
    });
}

JNIEXPORT jint JNICALL Java_com_morvane_qkedit_task_QKRenderEditTask_nSaveVideoInProcess(JNIEnv* env, jclass,
                                                                                         jlong task,
                                                                                         jobject updater) {
    return guarded<jint>(-1, [&]() -> jint {
        RenderEditTask* exported = exportableTask(task);
        if (!exported)
            return -1;
        // The child deletes its copy of the process object.
        auto* process = new RenderEditProcess(exported);
        // The updater is optional. Without a bridge the export runs the same way and the callbacks
        // to Java are skipped.
        if (updater) {
            auto* bridge = new QKRenderDelegateJavaBridge();
            bridge->setJavaUpdater(env, updater);
            // The process object owns the bridge from here on and deletes it through deleteBridge,
            // so it must not be deleted in this function.
            process->setBridge(bridge);
        }
        // Blocks the calling Java thread until the child has ended and its messages have been
        // handled. That is why the process object can be deleted on the next line.
        const int result = dn_render_edit_process_start(process);
        // The destructor gives the task back the render delegate it had before, so the same handle
        // can be used for another export.
        delete process;
        return result;
    });
}

JNIEXPORT jfloat JNICALL Java_com_morvane_qkedit_task_QKRenderEditTask_nGetProgress(JNIEnv*, jclass,
                                                                                    jlong task) {
    return guarded<jfloat>(0.0f, [&]() -> jfloat {
        RenderEditTaskDelegate* delegate = taskOf(task);
        return delegate ? delegate->progress() : 0.0f;
    });
}

JNIEXPORT jint JNICALL Java_com_morvane_qkedit_task_QKRenderEditTask_nGetError(JNIEnv*, jclass, jlong task) {
    return guarded<jint>(-1, [&]() -> jint {
        RenderEditTaskDelegate* delegate = taskOf(task);
        return delegate ? delegate->error() : -1;
    });
}

JNIEXPORT jint JNICALL Java_com_morvane_qkedit_task_QKRenderEditTask_nDeleteRenderTask(JNIEnv*, jclass,
                                                                                       jlong task) {
    return guarded<jint>(-1, [&]() -> jint {
        RenderEditTaskDelegate* delegate = taskOf(task);
        if (delegate) {
            // Taken out of the registry before the delete, so that a later lookup of this handle
            // fails instead of reaching freed memory.
            QKLiveObjects::remove(QKLiveKind::ExportTask, delegate);
            delete delegate;
        }
        return -1;
    });
}

JNIEXPORT jlong JNICALL Java_com_morvane_qkedit_task_QKRenderEditTask_nCreateGLContext(JNIEnv*, jclass,
                                                                                       jint width,
                                                                                       jint height) {
    return guarded<jlong>(0, [&]() -> jlong {
        GLContext* context = Orvanta::Core::GLContextGet(width, height, nullptr);
        if (!context)
            return 0;
        // Registered under its own kind, which contextOf asks for. The entry stays until
        // nGLContextDoneUse removes it.
        QKLiveObjects::add(QKLiveKind::GLContext, context);
        return reinterpret_cast<jlong>(context);
    });
}

JNIEXPORT jboolean JNICALL
Java_com_morvane_qkedit_task_QKRenderEditTask_nGLContextMakeCurrent(JNIEnv*, jclass, jlong context) {
    return guarded<jboolean>(JNI_FALSE, [&]() -> jboolean {
        GLContext* record = contextOf(context);
        if (!record)
            return JNI_FALSE;
        Orvanta::Core::GLContextMakeCurrent(record);
        return JNI_TRUE;
    });
}

JNIEXPORT jboolean JNICALL Java_com_morvane_qkedit_task_QKRenderEditTask_nGLContextDoneUse(JNIEnv*, jclass,
                                                                                           jlong context) {
    return guarded<jboolean>(JNI_FALSE, [&]() -> jboolean {
        GLContext* record = contextOf(context);
        if (!record)
            return JNI_FALSE;
        // The handle stops resolving before the context is given up, so a second call with it
        // returns JNI_FALSE and does not release the context twice.
        QKLiveObjects::remove(QKLiveKind::GLContext, record);
        Orvanta::Core::GLContextDoneUse(record);
        return JNI_TRUE;
    });
}

JNIEXPORT void JNICALL Java_com_morvane_qkedit_task_QKRenderEditTask_nSetGLContext(JNIEnv*, jclass,
                                                                                   jlong task,
                                                                                   jlong context) {
    guardedVoid([&] {
        RenderEditTaskDelegate* delegate = task > 0 ? taskOf(task) : nullptr;
        GLContext* record = contextOf(context);
        // Both handles must resolve, otherwise the call does nothing and says nothing. A context
        // handle of 0 therefore leaves the task's present context in place.
        if (delegate && record)
            delegate->task()->setGLContext(record);
    });
}
