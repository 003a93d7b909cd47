// The OpenGL ES function table of one driver: the OpenGL ES library opened
// by file name and its 2.0 and 3.0 entry points (and the 3.1 texture size
// query) looked up by symbol name.
#pragma once

#ifndef GL_GLES_PROTOTYPES
// With 0 the Khronos headers declare types, constants and the PFN pointer types but no function
// prototypes. A bare glFlush() outside the table then fails to compile instead of asking the
// linker for a GL library. The value has to be set before gl3.h is first included, because the
// include guard of that header makes later settings useless. A file that includes gl3.h earlier
// without setting it gets the header's default of 1, and the guard here then keeps that value.
#define GL_GLES_PROTOTYPES 0
#endif
#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

#include <string>

#include "Common.h"

// Not in the 3.0 header.
typedef void(GL_APIENTRYP DnGetTexLevelParameterivProc)(GLenum target, GLint level, GLenum pname,
                                                        GLint* params);

// OpenGL ES entry points of the table, in table order: X(name, pointer type).
// clang-format off
#define DN_OPENGL_FUNCTIONS(X) \
    X(glActiveTexture, PFNGLACTIVETEXTUREPROC) \
    X(glAttachShader, PFNGLATTACHSHADERPROC) \
    X(glBindAttribLocation, PFNGLBINDATTRIBLOCATIONPROC) \
    X(glBindBuffer, PFNGLBINDBUFFERPROC) \
    X(glBindFramebuffer, PFNGLBINDFRAMEBUFFERPROC) \
    X(glBindRenderbuffer, PFNGLBINDRENDERBUFFERPROC) \
    X(glBindTexture, PFNGLBINDTEXTUREPROC) \
    X(glBlendColor, PFNGLBLENDCOLORPROC) \
    X(glBlendEquation, PFNGLBLENDEQUATIONPROC) \
    X(glBlendEquationSeparate, PFNGLBLENDEQUATIONSEPARATEPROC) \
    X(glBlendFunc, PFNGLBLENDFUNCPROC) \
    X(glBlendFuncSeparate, PFNGLBLENDFUNCSEPARATEPROC) \
    X(glBufferData, PFNGLBUFFERDATAPROC) \
    X(glBufferSubData, PFNGLBUFFERSUBDATAPROC) \
    X(glCheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC) \
    X(glClear, PFNGLCLEARPROC) \
    X(glClearColor, PFNGLCLEARCOLORPROC) \
    X(glClearDepthf, PFNGLCLEARDEPTHFPROC) \
    X(glClearStencil, PFNGLCLEARSTENCILPROC) \
    X(glColorMask, PFNGLCOLORMASKPROC) \
    X(glCompileShader, PFNGLCOMPILESHADERPROC) \
    X(glCompressedTexImage2D, PFNGLCOMPRESSEDTEXIMAGE2DPROC) \
    X(glCompressedTexSubImage2D, PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC) \
    X(glCopyTexImage2D, PFNGLCOPYTEXIMAGE2DPROC) \
    X(glCopyTexSubImage2D, PFNGLCOPYTEXSUBIMAGE2DPROC) \
    X(glCreateProgram, PFNGLCREATEPROGRAMPROC) \
    X(glCreateShader, PFNGLCREATESHADERPROC) \
    X(glCullFace, PFNGLCULLFACEPROC) \
    X(glDeleteBuffers, PFNGLDELETEBUFFERSPROC) \
    X(glDeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC) \
    X(glDeleteProgram, PFNGLDELETEPROGRAMPROC) \
    X(glDeleteRenderbuffers, PFNGLDELETERENDERBUFFERSPROC) \
    X(glDeleteShader, PFNGLDELETESHADERPROC) \
    X(glDeleteTextures, PFNGLDELETETEXTURESPROC) \
    X(glDepthFunc, PFNGLDEPTHFUNCPROC) \
    X(glDepthMask, PFNGLDEPTHMASKPROC) \
    X(glDepthRangef, PFNGLDEPTHRANGEFPROC) \
    X(glDetachShader, PFNGLDETACHSHADERPROC) \
    X(glDisable, PFNGLDISABLEPROC) \
    X(glDisableVertexAttribArray, PFNGLDISABLEVERTEXATTRIBARRAYPROC) \
    X(glDrawArrays, PFNGLDRAWARRAYSPROC) \
    X(glDrawElements, PFNGLDRAWELEMENTSPROC) \
    X(glEnable, PFNGLENABLEPROC) \
    X(glEnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC) \
    X(glFinish, PFNGLFINISHPROC) \
    X(glFlush, PFNGLFLUSHPROC) \
    X(glFramebufferRenderbuffer, PFNGLFRAMEBUFFERRENDERBUFFERPROC) \
    X(glFramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC) \
    X(glFrontFace, PFNGLFRONTFACEPROC) \
    X(glGenBuffers, PFNGLGENBUFFERSPROC) \
    X(glGenerateMipmap, PFNGLGENERATEMIPMAPPROC) \
    X(glGenFramebuffers, PFNGLGENFRAMEBUFFERSPROC) \
    X(glGenRenderbuffers, PFNGLGENRENDERBUFFERSPROC) \
    X(glGenTextures, PFNGLGENTEXTURESPROC) \
    X(glGetActiveAttrib, PFNGLGETACTIVEATTRIBPROC) \
    X(glGetActiveUniform, PFNGLGETACTIVEUNIFORMPROC) \
    X(glGetAttachedShaders, PFNGLGETATTACHEDSHADERSPROC) \
    X(glGetAttribLocation, PFNGLGETATTRIBLOCATIONPROC) \
    X(glGetBooleanv, PFNGLGETBOOLEANVPROC) \
    X(glGetBufferParameteriv, PFNGLGETBUFFERPARAMETERIVPROC) \
    X(glGetError, PFNGLGETERRORPROC) \
    X(glGetFloatv, PFNGLGETFLOATVPROC) \
    X(glGetFramebufferAttachmentParameteriv, PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC) \
    X(glGetIntegerv, PFNGLGETINTEGERVPROC) \
    X(glGetProgramiv, PFNGLGETPROGRAMIVPROC) \
    X(glGetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC) \
    X(glGetRenderbufferParameteriv, PFNGLGETRENDERBUFFERPARAMETERIVPROC) \
    X(glGetShaderiv, PFNGLGETSHADERIVPROC) \
    X(glGetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC) \
    X(glGetShaderPrecisionFormat, PFNGLGETSHADERPRECISIONFORMATPROC) \
    X(glGetShaderSource, PFNGLGETSHADERSOURCEPROC) \
    X(glGetString, PFNGLGETSTRINGPROC) \
    X(glGetTexParameterfv, PFNGLGETTEXPARAMETERFVPROC) \
    X(glGetTexParameteriv, PFNGLGETTEXPARAMETERIVPROC) \
    X(glGetUniformfv, PFNGLGETUNIFORMFVPROC) \
    X(glGetUniformiv, PFNGLGETUNIFORMIVPROC) \
    X(glGetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC) \
    X(glGetVertexAttribfv, PFNGLGETVERTEXATTRIBFVPROC) \
    X(glGetVertexAttribiv, PFNGLGETVERTEXATTRIBIVPROC) \
    X(glGetVertexAttribPointerv, PFNGLGETVERTEXATTRIBPOINTERVPROC) \
    X(glHint, PFNGLHINTPROC) \
    X(glIsBuffer, PFNGLISBUFFERPROC) \
    X(glIsEnabled, PFNGLISENABLEDPROC) \
    X(glIsFramebuffer, PFNGLISFRAMEBUFFERPROC) \
    X(glIsProgram, PFNGLISPROGRAMPROC) \
    X(glIsRenderbuffer, PFNGLISRENDERBUFFERPROC) \
    X(glIsShader, PFNGLISSHADERPROC) \
    X(glIsTexture, PFNGLISTEXTUREPROC) \
    X(glLineWidth, PFNGLLINEWIDTHPROC) \
    X(glLinkProgram, PFNGLLINKPROGRAMPROC) \
    X(glPixelStorei, PFNGLPIXELSTOREIPROC) \
    X(glPolygonOffset, PFNGLPOLYGONOFFSETPROC) \
    X(glReadPixels, PFNGLREADPIXELSPROC) \
    X(glReleaseShaderCompiler, PFNGLRELEASESHADERCOMPILERPROC) \
    X(glRenderbufferStorage, PFNGLRENDERBUFFERSTORAGEPROC) \
    X(glSampleCoverage, PFNGLSAMPLECOVERAGEPROC) \
    X(glScissor, PFNGLSCISSORPROC) \
    X(glShaderBinary, PFNGLSHADERBINARYPROC) \
    X(glShaderSource, PFNGLSHADERSOURCEPROC) \
    X(glStencilFunc, PFNGLSTENCILFUNCPROC) \
    X(glStencilFuncSeparate, PFNGLSTENCILFUNCSEPARATEPROC) \
    X(glStencilMask, PFNGLSTENCILMASKPROC) \
    X(glStencilMaskSeparate, PFNGLSTENCILMASKSEPARATEPROC) \
    X(glStencilOp, PFNGLSTENCILOPPROC) \
    X(glStencilOpSeparate, PFNGLSTENCILOPSEPARATEPROC) \
    X(glTexImage2D, PFNGLTEXIMAGE2DPROC) \
    X(glTexParameterf, PFNGLTEXPARAMETERFPROC) \
    X(glTexParameterfv, PFNGLTEXPARAMETERFVPROC) \
    X(glTexParameteri, PFNGLTEXPARAMETERIPROC) \
    X(glTexParameteriv, PFNGLTEXPARAMETERIVPROC) \
    X(glTexSubImage2D, PFNGLTEXSUBIMAGE2DPROC) \
    X(glUniform1f, PFNGLUNIFORM1FPROC) \
    X(glUniform1fv, PFNGLUNIFORM1FVPROC) \
    X(glUniform1i, PFNGLUNIFORM1IPROC) \
    X(glUniform1iv, PFNGLUNIFORM1IVPROC) \
    X(glUniform2f, PFNGLUNIFORM2FPROC) \
    X(glUniform2fv, PFNGLUNIFORM2FVPROC) \
    X(glUniform2i, PFNGLUNIFORM2IPROC) \
    X(glUniform2iv, PFNGLUNIFORM2IVPROC) \
    X(glUniform3f, PFNGLUNIFORM3FPROC) \
    X(glUniform3fv, PFNGLUNIFORM3FVPROC) \
    X(glUniform3i, PFNGLUNIFORM3IPROC) \
    X(glUniform3iv, PFNGLUNIFORM3IVPROC) \
    X(glUniform4f, PFNGLUNIFORM4FPROC) \
    X(glUniform4fv, PFNGLUNIFORM4FVPROC) \
    X(glUniform4i, PFNGLUNIFORM4IPROC) \
    X(glUniform4iv, PFNGLUNIFORM4IVPROC) \
    X(glUniformMatrix2fv, PFNGLUNIFORMMATRIX2FVPROC) \
    X(glUniformMatrix3fv, PFNGLUNIFORMMATRIX3FVPROC) \
    X(glUniformMatrix4fv, PFNGLUNIFORMMATRIX4FVPROC) \
    X(glUseProgram, PFNGLUSEPROGRAMPROC) \
    X(glValidateProgram, PFNGLVALIDATEPROGRAMPROC) \
    X(glVertexAttrib1f, PFNGLVERTEXATTRIB1FPROC) \
    X(glVertexAttrib1fv, PFNGLVERTEXATTRIB1FVPROC) \
    X(glVertexAttrib2f, PFNGLVERTEXATTRIB2FPROC) \
    X(glVertexAttrib2fv, PFNGLVERTEXATTRIB2FVPROC) \
    X(glVertexAttrib3f, PFNGLVERTEXATTRIB3FPROC) \
    X(glVertexAttrib3fv, PFNGLVERTEXATTRIB3FVPROC) \
    X(glVertexAttrib4f, PFNGLVERTEXATTRIB4FPROC) \
    X(glVertexAttrib4fv, PFNGLVERTEXATTRIB4FVPROC) \
    X(glVertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC) \
    X(glViewport, PFNGLVIEWPORTPROC) \
    X(glReadBuffer, PFNGLREADBUFFERPROC) \
    X(glDrawRangeElements, PFNGLDRAWRANGEELEMENTSPROC) \
    X(glTexImage3D, PFNGLTEXIMAGE3DPROC) \
    X(glTexSubImage3D, PFNGLTEXSUBIMAGE3DPROC) \
    X(glCopyTexSubImage3D, PFNGLCOPYTEXSUBIMAGE3DPROC) \
    X(glCompressedTexImage3D, PFNGLCOMPRESSEDTEXIMAGE3DPROC) \
    X(glCompressedTexSubImage3D, PFNGLCOMPRESSEDTEXSUBIMAGE3DPROC) \
    X(glGenQueries, PFNGLGENQUERIESPROC) \
    X(glDeleteQueries, PFNGLDELETEQUERIESPROC) \
    X(glIsQuery, PFNGLISQUERYPROC) \
    X(glBeginQuery, PFNGLBEGINQUERYPROC) \
    X(glEndQuery, PFNGLENDQUERYPROC) \
    X(glGetQueryiv, PFNGLGETQUERYIVPROC) \
    X(glGetQueryObjectuiv, PFNGLGETQUERYOBJECTUIVPROC) \
    X(glUnmapBuffer, PFNGLUNMAPBUFFERPROC) \
    X(glGetBufferPointerv, PFNGLGETBUFFERPOINTERVPROC) \
    X(glDrawBuffers, PFNGLDRAWBUFFERSPROC) \
    X(glUniformMatrix2x3fv, PFNGLUNIFORMMATRIX2X3FVPROC) \
    X(glUniformMatrix3x2fv, PFNGLUNIFORMMATRIX3X2FVPROC) \
    X(glUniformMatrix2x4fv, PFNGLUNIFORMMATRIX2X4FVPROC) \
    X(glUniformMatrix4x2fv, PFNGLUNIFORMMATRIX4X2FVPROC) \
    X(glUniformMatrix3x4fv, PFNGLUNIFORMMATRIX3X4FVPROC) \
    X(glUniformMatrix4x3fv, PFNGLUNIFORMMATRIX4X3FVPROC) \
    X(glBlitFramebuffer, PFNGLBLITFRAMEBUFFERPROC) \
    X(glRenderbufferStorageMultisample, PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC) \
    X(glFramebufferTextureLayer, PFNGLFRAMEBUFFERTEXTURELAYERPROC) \
    X(glMapBufferRange, PFNGLMAPBUFFERRANGEPROC) \
    X(glFlushMappedBufferRange, PFNGLFLUSHMAPPEDBUFFERRANGEPROC) \
    X(glBindVertexArray, PFNGLBINDVERTEXARRAYPROC) \
    X(glDeleteVertexArrays, PFNGLDELETEVERTEXARRAYSPROC) \
    X(glGenVertexArrays, PFNGLGENVERTEXARRAYSPROC) \
    X(glIsVertexArray, PFNGLISVERTEXARRAYPROC) \
    X(glGetIntegeri_v, PFNGLGETINTEGERI_VPROC) \
    X(glBeginTransformFeedback, PFNGLBEGINTRANSFORMFEEDBACKPROC) \
    X(glEndTransformFeedback, PFNGLENDTRANSFORMFEEDBACKPROC) \
    X(glBindBufferRange, PFNGLBINDBUFFERRANGEPROC) \
    X(glBindBufferBase, PFNGLBINDBUFFERBASEPROC) \
    X(glTransformFeedbackVaryings, PFNGLTRANSFORMFEEDBACKVARYINGSPROC) \
    X(glGetTransformFeedbackVarying, PFNGLGETTRANSFORMFEEDBACKVARYINGPROC) \
    X(glVertexAttribIPointer, PFNGLVERTEXATTRIBIPOINTERPROC) \
    X(glGetVertexAttribIiv, PFNGLGETVERTEXATTRIBIIVPROC) \
    X(glGetVertexAttribIuiv, PFNGLGETVERTEXATTRIBIUIVPROC) \
    X(glVertexAttribI4i, PFNGLVERTEXATTRIBI4IPROC) \
    X(glVertexAttribI4ui, PFNGLVERTEXATTRIBI4UIPROC) \
    X(glVertexAttribI4iv, PFNGLVERTEXATTRIBI4IVPROC) \
    X(glVertexAttribI4uiv, PFNGLVERTEXATTRIBI4UIVPROC) \
    X(glGetUniformuiv, PFNGLGETUNIFORMUIVPROC) \
    X(glGetFragDataLocation, PFNGLGETFRAGDATALOCATIONPROC) \
    X(glUniform1ui, PFNGLUNIFORM1UIPROC) \
    X(glUniform2ui, PFNGLUNIFORM2UIPROC) \
    X(glUniform3ui, PFNGLUNIFORM3UIPROC) \
    X(glUniform4ui, PFNGLUNIFORM4UIPROC) \
    X(glUniform1uiv, PFNGLUNIFORM1UIVPROC) \
    X(glUniform2uiv, PFNGLUNIFORM2UIVPROC) \
    X(glUniform3uiv, PFNGLUNIFORM3UIVPROC) \
    X(glUniform4uiv, PFNGLUNIFORM4UIVPROC) \
    X(glClearBufferiv, PFNGLCLEARBUFFERIVPROC) \
    X(glClearBufferuiv, PFNGLCLEARBUFFERUIVPROC) \
    X(glClearBufferfv, PFNGLCLEARBUFFERFVPROC) \
    X(glClearBufferfi, PFNGLCLEARBUFFERFIPROC) \
    X(glGetStringi, PFNGLGETSTRINGIPROC) \
    X(glCopyBufferSubData, PFNGLCOPYBUFFERSUBDATAPROC) \
    X(glGetUniformIndices, PFNGLGETUNIFORMINDICESPROC) \
    X(glGetActiveUniformsiv, PFNGLGETACTIVEUNIFORMSIVPROC) \
    X(glGetUniformBlockIndex, PFNGLGETUNIFORMBLOCKINDEXPROC) \
    X(glGetActiveUniformBlockiv, PFNGLGETACTIVEUNIFORMBLOCKIVPROC) \
    X(glGetActiveUniformBlockName, PFNGLGETACTIVEUNIFORMBLOCKNAMEPROC) \
    X(glUniformBlockBinding, PFNGLUNIFORMBLOCKBINDINGPROC) \
    X(glDrawArraysInstanced, PFNGLDRAWARRAYSINSTANCEDPROC) \
    X(glDrawElementsInstanced, PFNGLDRAWELEMENTSINSTANCEDPROC) \
    X(glFenceSync, PFNGLFENCESYNCPROC) \
    X(glIsSync, PFNGLISSYNCPROC) \
    X(glDeleteSync, PFNGLDELETESYNCPROC) \
    X(glClientWaitSync, PFNGLCLIENTWAITSYNCPROC) \
    X(glWaitSync, PFNGLWAITSYNCPROC) \
    X(glGetInteger64v, PFNGLGETINTEGER64VPROC) \
    X(glGetSynciv, PFNGLGETSYNCIVPROC) \
    X(glGetInteger64i_v, PFNGLGETINTEGER64I_VPROC) \
    X(glGetBufferParameteri64v, PFNGLGETBUFFERPARAMETERI64VPROC) \
    X(glGenSamplers, PFNGLGENSAMPLERSPROC) \
    X(glDeleteSamplers, PFNGLDELETESAMPLERSPROC) \
    X(glIsSampler, PFNGLISSAMPLERPROC) \
    X(glBindSampler, PFNGLBINDSAMPLERPROC) \
    X(glSamplerParameteri, PFNGLSAMPLERPARAMETERIPROC) \
    X(glSamplerParameteriv, PFNGLSAMPLERPARAMETERIVPROC) \
    X(glSamplerParameterf, PFNGLSAMPLERPARAMETERFPROC) \
    X(glSamplerParameterfv, PFNGLSAMPLERPARAMETERFVPROC) \
    X(glGetSamplerParameteriv, PFNGLGETSAMPLERPARAMETERIVPROC) \
    X(glGetSamplerParameterfv, PFNGLGETSAMPLERPARAMETERFVPROC) \
    X(glVertexAttribDivisor, PFNGLVERTEXATTRIBDIVISORPROC) \
    X(glBindTransformFeedback, PFNGLBINDTRANSFORMFEEDBACKPROC) \
    X(glDeleteTransformFeedbacks, PFNGLDELETETRANSFORMFEEDBACKSPROC) \
    X(glGenTransformFeedbacks, PFNGLGENTRANSFORMFEEDBACKSPROC) \
    X(glIsTransformFeedback, PFNGLISTRANSFORMFEEDBACKPROC) \
    X(glPauseTransformFeedback, PFNGLPAUSETRANSFORMFEEDBACKPROC) \
    X(glResumeTransformFeedback, PFNGLRESUMETRANSFORMFEEDBACKPROC) \
    X(glGetProgramBinary, PFNGLGETPROGRAMBINARYPROC) \
    X(glProgramBinary, PFNGLPROGRAMBINARYPROC) \
    X(glProgramParameteri, PFNGLPROGRAMPARAMETERIPROC) \
    X(glInvalidateFramebuffer, PFNGLINVALIDATEFRAMEBUFFERPROC) \
    X(glInvalidateSubFramebuffer, PFNGLINVALIDATESUBFRAMEBUFFERPROC) \
    X(glTexStorage2D, PFNGLTEXSTORAGE2DPROC) \
    X(glTexStorage3D, PFNGLTEXSTORAGE3DPROC) \
    X(glGetInternalformativ, PFNGLGETINTERNALFORMATIVPROC) \
    X(glGetTexLevelParameteriv, DnGetTexLevelParameterivProc)
// clang-format on

namespace Orvanta {
namespace Core {

// Each entry is a public member with the name of its GL function, so a call reads gl->glFlush().
// An entry is either null or an address inside the opened library, and code that depends on a
// newer function tests it first, as GLTextureReadThread::start does with the three sync entries.
// Filling the table needs no GL context, since dlsym only looks up symbols, but calling through it
// needs one current on the calling thread. Nothing here locks: threads may share a filled table
// for calls, but not while it is being loaded again.
class OpenGLSuite {
public:
    // Loads the library at path; an empty path loads nothing.
    explicit OpenGLSuite(const std::string& path);
    // Virtual, so that deleting a derived object through an OpenGLSuite pointer runs the derived
    // destructor too. It closes the library when one was opened, and after that the entry
    // addresses may point at unmapped code. Threads that call through the table, and code that
    // copied a pointer out of it, therefore have to be finished before the suite goes away. A
    // table whose library failed to open has a null handle, and nothing is closed for it.
    virtual ~OpenGLSuite();
    // A copy would carry the same mHandle, and the two destructors would then call dlclose twice
    // for one dlopen. The entries of whichever object lived longer could point into a library that
    // is already unloaded. Two suites built separately from one path do not have this problem,
    // because dlopen counts references and each suite gives back the one it took. Code that needs
    // the table elsewhere passes a pointer to it, as the callers of Driver::GL() do.
    DN_DISALLOW_COPY(OpenGLSuite);

    // Opens the library lazily bound and fills every entry by name; a
    // library that cannot be opened leaves the table empty.
    void loadFunctionsFromDll(const std::string& path);
    // Leaves the table empty.
    void loadFunctionsFromSystem();

    // The dlopen handle, null when nothing was opened.
    void* handle() const { return mHandle; }

// Turns one line of the list into one member: X(glFlush, PFNGLFLUSHPROC) becomes PFNGLFLUSHPROC
// glFlush = nullptr. The list takes the macro to apply as its parameter X, which lets the same
// list serve declarations here and assignments in the source file. The macro is undefined right
// after its use, so it does not leak into the files that include this header. The null initialiser
// gives every entry a defined value even before the constructor body runs.
#define DN_DECLARE_ENTRY(name, type) type name = nullptr;
    // The same list is expanded again in clear and in loadFunctionsFromDll, so a function added to
    // it is declared, nulled and looked up without further edits. Its name has to match the
    // exported symbol exactly, because that name is also the string given to dlsym; a misspelt one
    // still compiles and simply stays null. Its type has to match the real signature, as the
    // reinterpret_cast in the loader checks nothing. The members follow the order of the list, so
    // changing the list changes the object's layout and calls for rebuilding everything that
    // includes this header.
    DN_OPENGL_FUNCTIONS(DN_DECLARE_ENTRY)
#undef DN_DECLARE_ENTRY

private:
    // Sets every entry to null and touches nothing else: the library stays open and mHandle keeps
    // its value. On a reload it therefore has to be paired with dlclose and a reset of mHandle,
    // and it comes first of the three, so that no entry is left pointing into a closed library.
    // The constructor calls it as well, before it chooses between the two loaders, so both start
    // from an empty table.
    void clear();

    // Owned by this object: set only after dlopen succeeds, and closed by the destructor or by the
    // next loadFunctionsFromDll. While it is null the loaders leave all entries null. The reverse
    // does not hold, since an open library may still lack some symbols, so a non-null handle is no
    // proof that a given entry can be called. Whoever gets it through handle() only borrows it: it
    // must not be closed there, and it stops being valid when the suite is destroyed or loads
    // another library.
    void* mHandle = nullptr;
};

}  // namespace Core
}  // namespace Orvanta
