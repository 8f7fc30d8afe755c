/*
 * Declares the engine's GL entry points once, as rows of an X macro, and expands that list into
 * struct members, lookups, stubs and names, so those cannot drift apart. A loader fills a
 * GLFunctions value, which takes effect when it is copied into gGL; callers then ask HasGroup
 * before using anything outside the core. ScopedGLFunctions exchanges the global table for a while
 * and restores it. Adding an entry point takes one new row, and a new group also takes an
 * enumerator.
 */
#pragma once
// The one table through which every GL call of the engine goes. Every entry point, the GL 1.1
// ones included, is looked up by name when a context is first made, so one build runs on any
// driver and tests can swap the whole table for a recording or a null one. Entry points come
// in groups; a group with any entry missing counts as absent and turns its capability off.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

// Each value is a bit position in GLFunctions::presentGroups, not a mask: group 3 is tested as bit
// 1 << 3 = 8. The loader pastes the first column of a row onto kGLGroup, so an enumerator's suffix
// and the word in the rows must match exactly or the expansion does not compile. Values may be
// reordered as long as they stay contiguous and kGLGroupCount stays last.
enum GLFunctionGroup
{
    // Bit 0, the one group the null table reports as present. It mixes fixed-function lighting,
    // matrix and immediate-mode calls with textures and drawing, and a single missing one clears
    // the bit. LoadGLFunctions still returns the table in that case, so whoever installs it has to
    // test this group to notice that the driver is unusable.
    kGLGroupCore = 0,
    // Covers both unit selectors: glActiveTextureARB picks the unit for texture binds and
    // environment, glClientActiveTextureARB the one for glTexCoordPointer. They are separate GL
    // states, so code that changes unit may have to set both.
    kGLGroupMultitexture,
    // A group of one entry, looked up without a suffix; a driver that offers the call only under
    // an EXT name counts as not having it.
    kGLGroupBlendColor,
    // Vertex and fragment programs share these calls and differ only in the target argument, so
    // the bit does not tell which of the two the driver accepts; that has to be learnt from its
    // extension string. The generic vertex attribute array calls are listed here as well, not
    // under the shader objects.
    kGLGroupArbProgram,
    // Locking only lets the driver reuse transformed vertices, so drawing works without this
    // group. Array contents must not change between the lock and the unlock.
    kGLGroupLockArrays,
    // Upload calls only, with no compressed read-back in the list. The bit says that the calls
    // exist, not which compressed formats the driver takes.
    kGLGroupCompressedTexture,
    // Holds the full upload alone; there is no sub-image call for volumes, so changing part of one
    // through this table means sending the whole level again.
    kGLGroupTexture3D,
    // GLSL through the ARB handle interface, where shaders and programs share one handle type and
    // glDeleteObjectARB deletes either. Compiling and linking return nothing: success is read with
    // glGetObjectParameterivARB and the reason for a failure with glGetInfoLogARB. Code that feeds
    // generic attributes from arrays needs kGLGroupArbProgram too, since the array calls are
    // there.
    kGLGroupShaderObjects,
    // Includes glGenerateMipmapEXT, so making mipmaps with that call depends on this group even
    // when nothing is rendered to a texture. Under the null table the status check returns 0,
    // which is not GL_FRAMEBUFFER_COMPLETE_EXT.
    kGLGroupFramebufferObject,
    // While a buffer is bound, the pointer arguments of glVertexPointer, glDrawElements and the
    // like are byte offsets into it, so a buffer left bound changes the meaning of later
    // client-memory draws. glMapBufferARB can return null, and glUnmapBufferARB returns false when
    // the contents were lost.
    kGLGroupBufferObject,
    // Number of groups, 10 here, from which the mask of all groups is built as (1 << 10) - 1 =
    // 1023. The bits live in a uint32_t and the mask shifts by this count, so it must stay below
    // 32.
    kGLGroupCount
};

// X(group, return type, name, (parameter types))
#define ZORVA_GL_FUNCTIONS(X)                                                                                         \
    X(Core, GLenum, glGetError, ())                                                                                    \
    X(Core, const GLubyte*, glGetString, (GLenum))                                                                     \
    X(Core, void, glGetIntegerv, (GLenum, GLint*))                                                                     \
    X(Core, void, glGetFloatv, (GLenum, GLfloat*))                                                                     \
    X(Core, void, glEnable, (GLenum))                                                                                  \
    X(Core, void, glDisable, (GLenum))                                                                                 \
    X(Core, void, glDepthFunc, (GLenum))                                                                               \
    X(Core, void, glDepthMask, (GLboolean))                                                                            \
    X(Core, void, glBlendFunc, (GLenum, GLenum))                                                                       \
    X(Core, void, glAlphaFunc, (GLenum, GLclampf))                                                                     \
    X(Core, void, glCullFace, (GLenum))                                                                                \
    X(Core, void, glFrontFace, (GLenum))                                                                               \
    X(Core, void, glColorMask, (GLboolean, GLboolean, GLboolean, GLboolean))                                           \
    X(Core, void, glPolygonOffset, (GLfloat, GLfloat))                                                                 \
    X(Core, void, glScissor, (GLint, GLint, GLsizei, GLsizei))                                                         \
    X(Core, void, glViewport, (GLint, GLint, GLsizei, GLsizei))                                                        \
    X(Core, void, glClearColor, (GLclampf, GLclampf, GLclampf, GLclampf))                                              \
    X(Core, void, glClearDepth, (GLclampd))                                                                            \
    X(Core, void, glClear, (GLbitfield))                                                                               \
    X(Core, void, glHint, (GLenum, GLenum))                                                                            \
    X(Core, void, glFlush, ())                                                                                         \
    X(Core, void, glFinish, ())                                                                                        \
    X(Core, void, glShadeModel, (GLenum))                                                                              \
    X(Core, void, glLightModelf, (GLenum, GLfloat))                                                                    \
    X(Core, void, glLightModeli, (GLenum, GLint))                                                                      \
    X(Core, void, glLightModelfv, (GLenum, const GLfloat*))                                                            \
    X(Core, void, glLightf, (GLenum, GLenum, GLfloat))                                                                 \
    X(Core, void, glLightfv, (GLenum, GLenum, const GLfloat*))                                                         \
    X(Core, void, glMaterialf, (GLenum, GLenum, GLfloat))                                                              \
    X(Core, void, glMaterialfv, (GLenum, GLenum, const GLfloat*))                                                      \
    X(Core, void, glColorMaterial, (GLenum, GLenum))                                                                   \
    X(Core, void, glFogf, (GLenum, GLfloat))                                                                           \
    X(Core, void, glFogi, (GLenum, GLint))                                                                             \
    X(Core, void, glFogfv, (GLenum, const GLfloat*))                                                                   \
    X(Core, void, glColor4f, (GLfloat, GLfloat, GLfloat, GLfloat))                                                     \
    X(Core, void, glColor4fv, (const GLfloat*))                                                                        \
    X(Core, void, glNormal3f, (GLfloat, GLfloat, GLfloat))                                                             \
    X(Core, void, glMatrixMode, (GLenum))                                                                              \
    X(Core, void, glLoadMatrixf, (const GLfloat*))                                                                     \
    X(Core, void, glMultMatrixf, (const GLfloat*))                                                                     \
    X(Core, void, glLoadIdentity, ())                                                                                  \
    X(Core, void, glPushMatrix, ())                                                                                    \
    X(Core, void, glPopMatrix, ())                                                                                     \
    X(Core, void, glOrtho, (GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble))                               \
    X(Core, void, glTexEnvi, (GLenum, GLenum, GLint))                                                                  \
    X(Core, void, glTexEnvf, (GLenum, GLenum, GLfloat))                                                                \
    X(Core, void, glTexEnvfv, (GLenum, GLenum, const GLfloat*))                                                        \
    X(Core, void, glTexGeni, (GLenum, GLenum, GLint))                                                                  \
    X(Core, void, glTexGenfv, (GLenum, GLenum, const GLfloat*))                                                        \
    X(Core, void, glGenTextures, (GLsizei, GLuint*))                                                                   \
    X(Core, void, glDeleteTextures, (GLsizei, const GLuint*))                                                          \
    X(Core, void, glBindTexture, (GLenum, GLuint))                                                                     \
    X(Core, GLboolean, glIsTexture, (GLuint))                                                                          \
    X(Core, void, glTexImage1D, (GLenum, GLint, GLint, GLsizei, GLint, GLenum, GLenum, const void*))                   \
    X(Core, void, glTexImage2D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*))          \
    X(Core, void, glTexSubImage2D, (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*))       \
    X(Core, void, glTexParameteri, (GLenum, GLenum, GLint))                                                            \
    X(Core, void, glTexParameterf, (GLenum, GLenum, GLfloat))                                                          \
    X(Core, void, glTexParameterfv, (GLenum, GLenum, const GLfloat*))                                                  \
    X(Core, void, glGetTexLevelParameteriv, (GLenum, GLint, GLenum, GLint*))                                           \
    X(Core, void, glGetTexImage, (GLenum, GLint, GLenum, GLenum, void*))                                               \
    X(Core, void, glCopyTexSubImage2D, (GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei))                  \
    X(Core, void, glPixelStorei, (GLenum, GLint))                                                                      \
    X(Core, void, glReadPixels, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))                               \
    X(Core, void, glReadBuffer, (GLenum))                                                                              \
    X(Core, void, glDrawBuffer, (GLenum))                                                                              \
    X(Core, void, glVertexPointer, (GLint, GLenum, GLsizei, const void*))                                              \
    X(Core, void, glNormalPointer, (GLenum, GLsizei, const void*))                                                     \
    X(Core, void, glColorPointer, (GLint, GLenum, GLsizei, const void*))                                               \
    X(Core, void, glTexCoordPointer, (GLint, GLenum, GLsizei, const void*))                                            \
    X(Core, void, glEnableClientState, (GLenum))                                                                       \
    X(Core, void, glDisableClientState, (GLenum))                                                                      \
    X(Core, void, glDrawArrays, (GLenum, GLint, GLsizei))                                                              \
    X(Core, void, glDrawElements, (GLenum, GLsizei, GLenum, const void*))                                              \
    X(Core, void, glBegin, (GLenum))                                                                                   \
    X(Core, void, glEnd, ())                                                                                           \
    X(Core, void, glVertex3f, (GLfloat, GLfloat, GLfloat))                                                             \
    X(Core, void, glTexCoord3f, (GLfloat, GLfloat, GLfloat))                                                           \
    X(Multitexture, void, glActiveTextureARB, (GLenum))                                                                \
    X(Multitexture, void, glClientActiveTextureARB, (GLenum))                                                          \
    X(Multitexture, void, glMultiTexCoord3fARB, (GLenum, GLfloat, GLfloat, GLfloat))                                   \
    X(BlendColor, void, glBlendColor, (GLfloat, GLfloat, GLfloat, GLfloat))                                            \
    X(ArbProgram, void, glGenProgramsARB, (GLsizei, GLuint*))                                                          \
    X(ArbProgram, void, glDeleteProgramsARB, (GLsizei, const GLuint*))                                                 \
    X(ArbProgram, void, glBindProgramARB, (GLenum, GLuint))                                                            \
    X(ArbProgram, void, glProgramStringARB, (GLenum, GLenum, GLsizei, const void*))                                    \
    X(ArbProgram, void, glProgramLocalParameter4fARB, (GLenum, GLuint, GLfloat, GLfloat, GLfloat, GLfloat))            \
    X(ArbProgram, void, glProgramLocalParameter4fvARB, (GLenum, GLuint, const GLfloat*))                               \
    X(ArbProgram, void, glProgramEnvParameter4fARB, (GLenum, GLuint, GLfloat, GLfloat, GLfloat, GLfloat))              \
    X(ArbProgram, void, glProgramEnvParameter4fvARB, (GLenum, GLuint, const GLfloat*))                                 \
    X(ArbProgram, void, glGetProgramivARB, (GLenum, GLenum, GLint*))                                                   \
    X(ArbProgram, void, glVertexAttribPointerARB, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*))            \
    X(ArbProgram, void, glEnableVertexAttribArrayARB, (GLuint))                                                        \
    X(ArbProgram, void, glDisableVertexAttribArrayARB, (GLuint))                                                       \
    X(LockArrays, void, glLockArraysEXT, (GLint, GLsizei))                                                             \
    X(LockArrays, void, glUnlockArraysEXT, ())                                                                         \
    X(CompressedTexture, void, glCompressedTexImage2DARB,                                                              \
      (GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*))                                          \
    X(CompressedTexture, void, glCompressedTexSubImage2DARB,                                                           \
      (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLsizei, const void*))                                   \
    X(Texture3D, void, glTexImage3D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,          \
                                      const void*))                                                                    \
    X(ShaderObjects, GLhandleARB, glCreateProgramObjectARB, ())                                                        \
    X(ShaderObjects, GLhandleARB, glCreateShaderObjectARB, (GLenum))                                                   \
    X(ShaderObjects, void, glShaderSourceARB, (GLhandleARB, GLsizei, const GLcharARB**, const GLint*))                 \
    X(ShaderObjects, void, glCompileShaderARB, (GLhandleARB))                                                          \
    X(ShaderObjects, void, glAttachObjectARB, (GLhandleARB, GLhandleARB))                                              \
    X(ShaderObjects, void, glLinkProgramARB, (GLhandleARB))                                                            \
    X(ShaderObjects, void, glUseProgramObjectARB, (GLhandleARB))                                                       \
    X(ShaderObjects, void, glDeleteObjectARB, (GLhandleARB))                                                           \
    X(ShaderObjects, void, glGetInfoLogARB, (GLhandleARB, GLsizei, GLsizei*, GLcharARB*))                              \
    X(ShaderObjects, void, glGetActiveAttribARB,                                                                       \
      (GLhandleARB, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLcharARB*))                                           \
    X(ShaderObjects, void, glGetActiveUniformARB,                                                                      \
      (GLhandleARB, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLcharARB*))                                           \
    X(ShaderObjects, GLint, glGetUniformLocationARB, (GLhandleARB, const GLcharARB*))                                  \
    X(ShaderObjects, GLint, glGetAttribLocationARB, (GLhandleARB, const GLcharARB*))                                   \
    X(ShaderObjects, void, glBindAttribLocationARB, (GLhandleARB, GLuint, const GLcharARB*))                           \
    X(ShaderObjects, void, glGetObjectParameterivARB, (GLhandleARB, GLenum, GLint*))                                   \
    X(ShaderObjects, void, glUniform1fvARB, (GLint, GLsizei, const GLfloat*))                                          \
    X(ShaderObjects, void, glUniform2fvARB, (GLint, GLsizei, const GLfloat*))                                          \
    X(ShaderObjects, void, glUniform3fvARB, (GLint, GLsizei, const GLfloat*))                                          \
    X(ShaderObjects, void, glUniform4fvARB, (GLint, GLsizei, const GLfloat*))                                          \
    X(ShaderObjects, void, glUniformMatrix4fvARB, (GLint, GLsizei, GLboolean, const GLfloat*))                         \
    X(ShaderObjects, void, glUniform1ivARB, (GLint, GLsizei, const GLint*))                                            \
    X(FramebufferObject, void, glGenFramebuffersEXT, (GLsizei, GLuint*))                                               \
    X(FramebufferObject, void, glBindFramebufferEXT, (GLenum, GLuint))                                                 \
    X(FramebufferObject, void, glGenRenderbuffersEXT, (GLsizei, GLuint*))                                              \
    X(FramebufferObject, void, glBindRenderbufferEXT, (GLenum, GLuint))                                                \
    X(FramebufferObject, void, glRenderbufferStorageEXT, (GLenum, GLenum, GLsizei, GLsizei))                           \
    X(FramebufferObject, void, glFramebufferRenderbufferEXT, (GLenum, GLenum, GLenum, GLuint))                         \
    X(FramebufferObject, void, glFramebufferTexture2DEXT, (GLenum, GLenum, GLenum, GLuint, GLint))                     \
    X(FramebufferObject, GLenum, glCheckFramebufferStatusEXT, (GLenum))                                                \
    X(FramebufferObject, void, glDeleteFramebuffersEXT, (GLsizei, const GLuint*))                                      \
    X(FramebufferObject, void, glDeleteRenderbuffersEXT, (GLsizei, const GLuint*))                                     \
    X(FramebufferObject, void, glGenerateMipmapEXT, (GLenum))                                                          \
    X(BufferObject, void, glGenBuffersARB, (GLsizei, GLuint*))                                                         \
    X(BufferObject, void, glBindBufferARB, (GLenum, GLuint))                                                           \
    X(BufferObject, void, glBufferDataARB, (GLenum, GLsizeiptrARB, const void*, GLenum))                               \
    X(BufferObject, void, glBufferSubDataARB, (GLenum, GLintptrARB, GLsizeiptrARB, const void*))                       \
    X(BufferObject, void*, glMapBufferARB, (GLenum, GLenum))                                                           \
    X(BufferObject, GLboolean, glUnmapBufferARB, (GLenum))                                                             \
    X(BufferObject, void, glDeleteBuffersARB, (GLsizei, const GLuint*))                                               \
    X(BufferObject, void, glGetBufferParameterivARB, (GLenum, GLenum, GLint*))

// A plain value of function pointers plus the group bits, owning nothing, so copying one is cheap
// enough for swapping and leaves no cleanup. The pointers belong to the driver or to the stubs. A
// recording table can start from a copy of another, replace single entries and keep the rest, but
// it must set presentGroups itself to match what it offers.
struct GLFunctions
{
// The row (Core, GLenum, glGetError, ()) becomes the member GLenum(*glGetError) () = nullptr.
// Member names equal the GL names, so a call reads gGL.glGetError(), and the loader turns the same
// token into the string it looks up. A misspelt name in a row still compiles here, but its lookup
// fails and takes the whole group with it.
#define ZORVA_GL_MEMBER(group, ret, name, params) ret(*name) params = nullptr;
    // Member order follows the rows, which is also the order of the names that GetGLFunctionName
    // returns.
    ZORVA_GL_FUNCTIONS(ZORVA_GL_MEMBER)
#undef ZORVA_GL_MEMBER

    // Bit per GLFunctionGroup: set when every entry point of the group was found.
    uint32_t presentGroups = 0;

    // Ask this rather than comparing an entry with null. In a partly found group some pointers are
    // set although the group counts as absent, and in the null table every pointer is set although
    // only the core is reported. With presentGroups = 959, group 6 gives (959 >> 6) & 1 = 14 & 1 =
    // 0, absent, and group 7 gives 7 & 1 = 1, present. A default-constructed table has no bits, so
    // every group is absent.
    bool HasGroup(GLFunctionGroup group) const { return (presentGroups >> group) & 1u; }
};

// The table every GL call of the engine goes through. All entries are null until a table is
// loaded or installed.
extern GLFunctions gGL;

// Looks an entry point up by its name; null when the driver has none.
typedef void* (*GLProcLoader)(const char* name);

// Fills a table from the loader and sets the groups found complete.
GLFunctions LoadGLFunctions(GLProcLoader loader);

// A table whose entries do nothing and return zero: the device of a player with no context.
GLFunctions MakeNullGLFunctions();

// Names of the table's entries in table order, and their number.
int GetGLFunctionCount();
// Index 0 is glGetError. A negative index, or one equal to the count or above, gives an empty
// string instead of null, so the result can always be printed or compared.
const char* GetGLFunctionName(int index);

// Replaces the global table for the lifetime of the object and puts the old one back after.
class ScopedGLFunctions
{
public:
    // The old table is saved in the initializer list, before the body overwrites gGL; the reverse
    // order would save the new table and lose the old. The argument is copied, so a temporary such
    // as the result of MakeNullGLFunctions() may be passed. The swap takes no lock, so no other
    // thread may be calling through gGL meanwhile.
    explicit ScopedGLFunctions(const GLFunctions& table) : m_Previous(gGL) { gGL = table; }
    // Puts back the whole saved table, so anything written to gGL during the scope, a freshly
    // loaded table included, is dropped. Nested scopes must end in reverse order, as local objects
    // do: if the outer one ended first, the inner one would later reinstall the outer one's table.
    ~ScopedGLFunctions() { gGL = m_Previous; }
    // A copy would hold the same saved table and restore it a second time, perhaps over a table
    // installed since.
    ScopedGLFunctions(const ScopedGLFunctions&) = delete;
    // Assignment would overwrite the saved table, and the one this object replaced could no longer
    // be restored.
    ScopedGLFunctions& operator=(const ScopedGLFunctions&) = delete;

private:
    // A full copy rather than a pointer, because gGL is overwritten in place and its old contents
    // would exist nowhere else.
    GLFunctions m_Previous;
};
