// GL entry points the emulation does not implement: each reports its call and does nothing.
#include "gfx/zuvEd.h"

#include "sdk/os/os.h"

// Every entry point below ignores its arguments, changes no GL state and only reports its call
// through OSReport, so a program that uses one keeps running and leaves a line on the console. The
// macro expands inside the stub itself, so __LINE__ differs from stub to stub and tells which one
// was called.
#define ZUVED_STUB() OSReport("zuvedStub (%s : %d)\n", "zuvEdStub", __LINE__)

void zuvedBlendColorEXT(GLclampf, GLclampf, GLclampf, GLclampf) {
    ZUVED_STUB();
}
void kiogluOrtho2D(GLdouble, GLdouble, GLdouble, GLdouble) {
    ZUVED_STUB();
}
void zuvedArrayElement(GLint) {
    ZUVED_STUB();
}
void zuvedLineWidth(GLfloat) {
    ZUVED_STUB();
}
void zuvedPolygonMode(GLenum, GLenum) {
    ZUVED_STUB();
}
void zuvedTexSubImage2D(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*) {
    ZUVED_STUB();
}
void zuvedPointSize(GLfloat) {
    ZUVED_STUB();
}
void zuvedReadBuffer(GLenum) {
    ZUVED_STUB();
}
void zuvedReadPixels(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) {
    ZUVED_STUB();
}
void zuvedClearStencil(GLint) {
    ZUVED_STUB();
}
void zuvedColor3i(GLint, GLint, GLint) {
    ZUVED_STUB();
}
void zuvedHint(GLenum, GLenum) {
    ZUVED_STUB();
}
void zuvedStencilFunc(GLenum, GLint, GLuint) {
    ZUVED_STUB();
}
void zuvedStencilMask(GLuint) {
    ZUVED_STUB();
}
void zuvedStencilOp(GLenum, GLenum, GLenum) {
    ZUVED_STUB();
}
GLuint zuvedAllocateVertexBufferEXT(GLsizei, GLint, GLboolean) {
    ZUVED_STUB();
    // No buffer is made, so the caller gets 0 as its name.
    return 0;
}
void* zuvedLockVertexBufferEXT(GLuint, GLsizei) {
    ZUVED_STUB();
    // There is no memory to lock: a caller has to test for null before it writes vertices.
    return nullptr;
}
void zuvedUnlockVertexBufferEXT(GLuint) {
    ZUVED_STUB();
}
void zuvedSetVertexBufferEXT(GLuint) {
    ZUVED_STUB();
}
void zuvedFreeVertexBufferEXT(GLuint) {
    ZUVED_STUB();
}
