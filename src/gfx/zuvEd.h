// The GL emulation: an OpenGL 1.1 subset over the graphics processor. State setters are lazy; the
// flush before each draw sends only what changed, through the command writers, so that the same
// code serves the live FIFO and display-list recording. Depth runs reversed; matrices are stored
// row-major.
#pragma once

#include "gfx/zuvedGL.h"

// ---- state, queries and the attribute stack ----
void zuvedEnable(GLenum cap);
void zuvedDisable(GLenum cap);
GLboolean zuvedIsEnabled(GLenum cap);
void zuvedSetEnable(GLenum cap, bool on);
void zuvedCullFace(GLenum face);
void zuvedFrontFace(GLenum mode);
void zuvedDepthFunc(GLenum func);
void zuvedDepthMask(GLboolean flag);
void zuvedColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a);
void zuvedBlendFunc(GLenum src, GLenum dst);
void zuvedBlendEquationEXT(GLenum mode);
void zuvedAlphaFunc(GLenum func, GLclampf ref);
void zuvedPolygonOffset(GLfloat factor, GLfloat units);
void zuvedClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a);
void zuvedClearDepth(GLclampd d);
void zuvedClear(GLbitfield mask);
void zuvedDrawBuffer(GLenum mode);
void zuvedClipPlane(GLenum plane, const GLdouble* equation);
void zuvedPushClientAttrib(GLbitfield mask);
void zuvedPopClientAttrib();
GLenum zuvedGetError();
void zuvedGetIntegerv(GLenum pname, GLint* out);
void zuvedGetFloatv(GLenum pname, GLfloat* out);
void zuvedGetDoublev(GLenum pname, GLdouble* out);
const GLubyte* zuvedGetString(GLenum name);
void zuvedPushAttrib(GLbitfield mask);
void zuvedPopAttrib();
void zuvedFlush();

// ---- start-up, video mode and frame swap ----
void zuvedInit();
// Shutdown preparation: the worker that retires finished frames stops before audio and video do.
void zuvedCancelWorker();
// True between zuvedInit and the shutdown: GL calls reach a started emulation.
bool zuvedIsStarted();
// Height of the window GL coordinates count in (the video mode's logical height).
U32 zuvedWindowHeight();
U32 zuvedWindowWidth();
U32 zuvedInitTV(struct GXRenderModeObj* mode);
void zuvedInitGx();
void zuvedDirtyAll();
void zuvedSwapBuffers();
void zuvedSwapBuffersHard();
void zuvedPostCopy();
U16 zuvedGetDrawSync();
void zuvedDebugSync(U16 token);
struct ZuvedVideoMode {
    U32 width, height;
};
// The largest video mode a television gives (PAL: 640 x 528); every screen-sized block fits it.
constexpr U32 kZuvedMaxScreenWidth = 640;
constexpr U32 kZuvedMaxScreenHeight = 528;
constexpr U64 kZuvedMaxScreenPixels = U64(kZuvedMaxScreenWidth) * kZuvedMaxScreenHeight;
ZuvedVideoMode zuvedGetVideoMode();
bool GL_Init();
void zuvedSetMetric();
void zuvedUpdateMetrics();
void zuvedDumpMetrics();

// ---- matrices, viewport and scissor ----
void zuvedMatrixMode(GLenum mode);
void zuvedPushMatrix();
void zuvedPopMatrix();
void zuvedLoadIdentity();
void zuvedLoadMatrixf(const GLfloat* m);
void zuvedLoadTransposeMatrixfARB(const GLfloat* m);
void zuvedMultMatrixf(const GLfloat* m);
void zuvedMultTransposeMatrixfARB(const GLfloat* m);
void zuvedTranslatef(GLfloat x, GLfloat y, GLfloat z);
void zuvedScalef(GLfloat x, GLfloat y, GLfloat z);
void zuvedRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
void zuvedFrustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f);
void zuvedOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f);
void kiogluLookAt(GLdouble ex, GLdouble ey, GLdouble ez, GLdouble cx, GLdouble cy, GLdouble cz, GLdouble ux,
                  GLdouble uy, GLdouble uz);
GLint kiogluProject(GLdouble objx, GLdouble objy, GLdouble objz, const GLdouble model[16], const GLdouble proj[16],
                    const GLint viewport[4], GLdouble* winx, GLdouble* winy, GLdouble* winz);
GLint kiogluUnProject(GLdouble winx, GLdouble winy, GLdouble winz, const GLdouble model[16], const GLdouble proj[16],
                      const GLint viewport[4], GLdouble* objx, GLdouble* objy, GLdouble* objz);
void zuvedViewport(GLint x, GLint y, GLsizei w, GLsizei h);
void zuvedDepthRange(GLclampd nearV, GLclampd farV);
void zuvedScissor(GLint x, GLint y, GLsizei w, GLsizei h);
void zuvedMapTextureCoordZORVIK(GLenum texture);

// ---- client arrays ----
void zuvedVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void zuvedNormalPointer(GLenum type, GLsizei stride, const void* pointer);
void zuvedColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void zuvedTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void zuvedVertexIndexPointerZORVIK(const GLuint* pointer);
void zuvedNormalIndexPointerZORVIK(const GLuint* pointer);
void zuvedColorIndexPointerZORVIK(const GLuint* pointer);
void zuvedTextureIndexPointerZORVIK(const GLuint* pointer);
void zuvedEnableClientState(GLenum array);
void zuvedDisableClientState(GLenum array);
void zuvedLockArraysEXT(GLint first, GLsizei count);
void zuvedUnlockArraysEXT();
void zuvedDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices);
void zuvedDrawArrays(GLenum mode, GLint first, GLsizei count);

// ---- display lists ----
GLuint zuvedGenLists(GLsizei range);
GLboolean zuvedIsList(GLuint name);
void zuvedNewList(GLuint name, GLenum mode);
void zuvedEndList();
// Ends the recording of `name` without keeping it, when a refusal unwinds through it, and gives the
// name back; the pipe returns to the processor, else every later frame's copy lands in the dead list.
void zuvedAbandonList(GLuint name);
void zuvedCallList(GLuint name);
void zuvedCallLists(GLsizei n, GLenum type, const void* lists);
void zuvedDeleteLists(GLuint first, GLsizei range);
void zuvedPurgeLists();
void zuvedFlushListZORVIK(GLuint name);
void zuvedListAddPatch(U32 kind);

// Held while a list is recorded where a load's refusal may throw: abandons it unless kept.
class ZuvedListGuard {
public:
    explicit ZuvedListGuard(GLuint name) : mName(name) {}
    ~ZuvedListGuard() {
        if (mName)
            zuvedAbandonList(mName);
    }
    void keep() { mName = 0; }
    ZuvedListGuard(const ZuvedListGuard&) = delete;
    ZuvedListGuard& operator=(const ZuvedListGuard&) = delete;

private:
    GLuint mName;
};

// ---- immediate mode ----
void zuvedBegin(GLenum mode);
void zuvedEnd();
void zuvedVertex2f(GLfloat x, GLfloat y);
void zuvedVertex2i(GLint x, GLint y);
void zuvedVertex2fv(const GLfloat* v);
void zuvedVertex3f(GLfloat x, GLfloat y, GLfloat z);
void zuvedVertex3fv(const GLfloat* v);
void zuvedVertex(GLfloat x, GLfloat y, GLfloat z);
void zuvedColor3f(GLfloat r, GLfloat g, GLfloat b);
void zuvedColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
void zuvedColor3fv(const GLfloat* v);
void zuvedColor4fv(const GLfloat* v);
void zuvedColor3ub(GLubyte r, GLubyte g, GLubyte b);
void zuvedColor4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a);
void zuvedColor3ubv(const GLubyte* v);
void zuvedColor4ubv(const GLubyte* v);
void zuvedColor(GLubyte r, GLubyte g, GLubyte b, GLubyte a);
void zuvedNormal3f(GLfloat x, GLfloat y, GLfloat z);
void zuvedNormal3fv(const GLfloat* v);
void zuvedTexCoord2f(GLfloat s, GLfloat t);
void zuvedTexCoord2fv(const GLfloat* v);
void zuvedMultiTexCoord2fARB(GLenum target, GLfloat s, GLfloat t);
void zuvedRecti(GLint x1, GLint y1, GLint x2, GLint y2);
void zuvedActiveColorZORVIK(GLenum channel);
void zuvedActiveTextureARB(GLenum unit);
void zuvedClientActiveTextureARB(GLenum unit);
void zuvedDumpMemory();

// ---- texture objects ----
void zuvedGenTextures(GLsizei n, GLuint* names);
void zuvedDeleteTextures(GLsizei n, const GLuint* names);
GLboolean zuvedIsTexture(GLuint name);
void zuvedBindTexture(GLenum target, GLuint name);
void zuvedTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                     GLenum format, GLenum type, const void* pixels);
void zuvedGXTexImageZORVIK(GLenum format, GLenum alternateFormat, GLenum tableFormat, GLsizei width, GLsizei height,
                           GLint maxLevel, GLsizei tableCount, const void* image, const void* alternateImage,
                           const void* table);
void zuvedCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width,
                            GLsizei height);
void zuvedColorTableEXT(GLenum target, GLenum internalFormat, GLsizei count, GLenum format, GLenum type,
                        const void* table);
void zuvedGetColorTableParameterivEXT(GLenum target, GLenum pname, GLint* out);
void zuvedGetColorTableParameterfvEXT(GLenum target, GLenum pname, GLfloat* out);
void zuvedTexParameterf(GLenum target, GLenum pname, GLfloat value);
void zuvedTexParameteri(GLenum target, GLenum pname, GLint value);
void zuvedTexParameterfv(GLenum target, GLenum pname, const GLfloat* values);
void zuvedTexParameteriv(GLenum target, GLenum pname, const GLint* values);
void zuvedGetTexParameteriv(GLenum target, GLenum pname, GLint* out);
void zuvedGetTexParameterfv(GLenum target, GLenum pname, GLfloat* out);
U32 zuvedGetTexGXFmtZORVIK(GLenum target);
const void* zuvedGetTexDataZORVIK(GLenum target);
void zuvedPurgeTextures();

// ---- texture environments and coordinate generation ----
void zuvedTexEnvi(GLenum target, GLenum pname, GLint value);
void zuvedTexEnvf(GLenum target, GLenum pname, GLfloat value);
void zuvedTexEnviv(GLenum target, GLenum pname, const GLint* values);
void zuvedTexEnvfv(GLenum target, GLenum pname, const GLfloat* values);
void zuvedGetTexEnviv(GLenum target, GLenum pname, GLint* out);
void zuvedTexGeni(GLenum coord, GLenum pname, GLint value);
void zuvedTexGenfv(GLenum coord, GLenum pname, const GLfloat* values);

// ---- lights, material and fog ----
void zuvedLightfv(GLenum light, GLenum pname, const GLfloat* values);
void zuvedLightf(GLenum light, GLenum pname, GLfloat value);
void zuvedMaterialfv(GLenum face, GLenum pname, const GLfloat* values);
void zuvedLightModelfv(GLenum pname, const GLfloat* values);
void zuvedFogf(GLenum pname, GLfloat value);
void zuvedFogfv(GLenum pname, const GLfloat* values);
void zuvedFogi(GLenum pname, GLint value);

// ---- entry points the emulation does not implement (each reports its call) ----
void zuvedBlendColorEXT(GLclampf r, GLclampf g, GLclampf b, GLclampf a);
void kiogluOrtho2D(GLdouble l, GLdouble r, GLdouble b, GLdouble t);
void zuvedArrayElement(GLint i);
void zuvedLineWidth(GLfloat width);
void zuvedPolygonMode(GLenum face, GLenum mode);
void zuvedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                        GLenum format, GLenum type, const void* pixels);
void zuvedPointSize(GLfloat size);
void zuvedReadBuffer(GLenum mode);
void zuvedReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels);
void zuvedClearStencil(GLint s);
void zuvedColor3i(GLint r, GLint g, GLint b);
void zuvedHint(GLenum target, GLenum mode);
void zuvedStencilFunc(GLenum func, GLint ref, GLuint mask);
void zuvedStencilMask(GLuint mask);
void zuvedStencilOp(GLenum fail, GLenum zfail, GLenum zpass);
GLuint zuvedAllocateVertexBufferEXT(GLsizei size, GLint format, GLboolean preserve);
void* zuvedLockVertexBufferEXT(GLuint handle, GLsizei size);
void zuvedUnlockVertexBufferEXT(GLuint handle);
void zuvedSetVertexBufferEXT(GLuint handle);
void zuvedFreeVertexBufferEXT(GLuint handle);

// ---- host side (tests, tools) ----
// Calls refused for out-of-range arguments (units, names, sizes, stack limits) since start-up.
U32 zuvedHostRefusedCalls();
// Texture uploads refused since start-up because the heaps could not hold their storage; the
// texture is then left without an image.
U32 zuvedHostStorageFailures();
// Drops every resource of the emulation, the graphics processor and the video output, so that the
// next zuvedInit starts afresh (tests choose another TV format in between).
void zuvedHostShutdown();
