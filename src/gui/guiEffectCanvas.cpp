/*
 * Warps the GUI picture through a distorted texture mesh, in a canvas for the full screen and in a
 * test control with a spiral mesh of its own. In the canvas, renderFrame consumes a capture
 * request, starts the effect and draws the warp over the finished frame, while processTick asks
 * for fresh captures and ends the effect after a fixed number of ticks. On a resize, both classes
 * rebuild their mesh coordinates from the part of the texture that holds the picture.
 */
#include "gui/guiEffectCanvas.h"

#include "console/consoleConstructor.h"
#include "gfx/zuvEd.h"
#include "gui/guiServices.h"
#include "math/mConstants.h"

#include <cmath>

IMPLEMENT_CLASS_RECORD(GuiEffectCanvas);
IMPLEMENT_CLASS_RECORD(GuiVectorFieldCtrl);

namespace {
// The used part of a padded texture: bitmap size over texture size, per axis.
Point2F usedFraction(const TextureHandle& t) {
    // No texture object or a zero size counts as fully used, which also avoids a division by zero.
    // A 640 by 480 bitmap in a 1024 by 512 texture gives (0.625, 0.9375).
    TextureObject* o = t.getObject();
    if (!o || !o->textureWidth || !o->textureHeight)
        return Point2F(1.0f, 1.0f);
    return Point2F(F32(o->bitmapWidth) / F32(o->textureWidth), F32(o->bitmapHeight) / F32(o->textureHeight));
}

// The warp material state: modulated, clamped, bordered by the colour.
void warpTextureState(const ColorF& border) {
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Wrap modes and border colour are stored in whichever texture is bound at the time of the
    // call.
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    const GLfloat colour[4] = {border.red, border.green, border.blue, border.alpha};
    zuvedTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, colour);
}
} // namespace

void EffectCanvasEffects::spiralInitFn(S32, S32, const Point2I&, F32, F32, Point2F* texCoord) {
    texCoord->x += 0.01f;
}

// ---- GuiEffectCanvas ----

GuiEffectCanvas::GuiEffectCanvas() : mVectorField(std::make_unique<VectorField>(Point2I(16, 12), 1.0f, 1.0f)) {
    mLastWindowSize = getExtent();
}

GuiEffectCanvas::~GuiEffectCanvas() = default;

void GuiEffectCanvas::canvasResized() {
    mTexture.setUpdateRect(getBounds());
    const Point2F used = usedFraction(mTexture.getTextureHandle());
    mVectorField->initVectorField(used.x, used.y, VectorField::Flip_None, &EffectCanvasEffects::spiralInitFn);
    mResizeCount++;
}

void GuiEffectCanvas::processTick() {
    if (!mEffectActive)
        return;
    // The counter is compared before it is raised: counts 0 to 100 give 101 ticks that ask for a
    // capture, and the next tick ends the effect.
    if (mTickCount++ < 101)
        mRecaptureRequested = true;
    else
        mEffectActive = false;
}

void GuiEffectCanvas::setContentControl(GuiControl* gui) {
    Parent::setContentControl(gui);
    // An effect that is still running gets its full 101 ticks again.
    mTickCount = 0;
}

void GuiEffectCanvas::renderFrame(bool preRenderOnly, bool bufferSwap) {
    Hold hold(this);
    if (mCaptureRequested && !preRenderOnly) {
        mCaptureRequested = false;
        mTexture.update();
        mEffectActive = true;
        mTickCount = 0;
    }
    if (mEffectActive && !preRenderOnly)
        resetUpdateRegions();
    // The parent must not swap, because the warp still has to go over its picture; the swap at the
    // end shows both.
    Parent::renderFrame(preRenderOnly, false);
    // Rendering may delete this canvas; the hold above keeps the object valid for this test.
    if (isDeleted())
        return;
    if (mEffectActive && !preRenderOnly) {
        zuvedDisable(GL_LIGHTING);
        zuvedEnable(GL_TEXTURE_2D);
        zuvedEnable(GL_BLEND);
        zuvedBindTexture(GL_TEXTURE_2D, mTexture.getTextureHandle().getGLName());
        warpTextureState(mBorderColor);
        zuvedBlendColorEXT(mBorderColor.red, mBorderColor.green, mBorderColor.blue, mBorderColor.alpha);
        // The mesh replaces what is on screen, tinted by the constant colour: with (1, 0, 0) a
        // fragment of (0.5, 0.8, 0.2) is written as (0.5, 0, 0).
        zuvedBlendFunc(GL_CONSTANT_COLOR, GL_ZERO);
        mVectorField->renderField(true);
        zuvedDisable(GL_TEXTURE_2D);
        zuvedDisable(GL_BLEND);
        // Captured after the warp is drawn, so the next frame warps an already warped picture.
        if (mRecaptureRequested) {
            mRecaptureRequested = false;
            mTexture.update();
        }
        if (mVisualize)
            mVectorField->visualizeField(1.0f);
    }
    const Point2I window = Gui::windowSize();
    // Compared after drawing, so a new window size reaches the texture and mesh from the next
    // frame on.
    if (window != mLastWindowSize) {
        canvasResized();
        mLastWindowSize = window;
    }
    if (bufferSwap)
        swapBuffers();
}

// A second canvas is refused with an error: the first stays.
ConsoleFunction(createEffectCanvas, bool, 2, 2, "(string windowTitle)") {
    if (Canvas) {
        Con::errorf("createEffectCanvas: canvas has already been instantiated");
        return false;
    }
    // The window comes first: if it cannot be opened, no canvas is made.
    if (!openCanvasWindow(argv[1]))
        return false;
    return installCanvas(new GuiEffectCanvas);
}

// ---- GuiVectorFieldCtrl ----

F32 GuiVectorFieldCtrl::spiralAngle(S32 i, S32 j, const Point2I& resolution) {
    const F32 dx = F32(i) - F32(resolution.x) / 2.0f, dy = F32(j) - F32(resolution.y) / 2.0f;
    // At (0, 0) of a 16 by 12 grid the distance is 10, so the angle is 10 pi / 64, about 28
    // degrees.
    return M_PI_F * std::sqrt(dx * dx + dy * dy) / 64.0f;
}

void GuiVectorFieldCtrl::spiral(S32 i, S32 j, const Point2I& resolution, F32, F32, Point2F* texCoord) {
    // Both distances are read before x is overwritten, because the new y needs the old x.
    const F32 u = texCoord->x - 0.5f, v = texCoord->y - 0.5f;
    const F32 a = spiralAngle(i, j, resolution);
    const F32 c = std::cos(a), s = std::sin(a);
    texCoord->x = 0.5f + u * c - v * s;
    texCoord->y = 0.5f + u * s + v * c;
}

bool GuiVectorFieldCtrl::onAdd() {
    if (!Parent::onAdd())
        return false;
    mVectorField = std::make_unique<VectorField>(Point2I(16, 21), 1.0f, 1.0f);
    mTestTexture = std::make_unique<TextureHandle>("common/TestMap", PlainTexture, false);
    mTexture.setUpdateRect(mBounds);
    mColor = ColorF(1.0f, 0.0f, 0.0f, 1.0f);
    return true;
}

void GuiVectorFieldCtrl::onRemove() {
    mVectorField.reset();
    mTestTexture.reset();
    Parent::onRemove();
}

void GuiVectorFieldCtrl::resize(const Point2I& newPosition, const Point2I& newExtent) {
    Hold hold(this);
    Parent::resize(newPosition, newExtent);
    // The mesh is null before onAdd and after onRemove, so a resize at those times stops here.
    if (isDeleted() || !mVectorField)
        return;
    mTexture.setUpdateRect(RectI(newPosition, newExtent));
    const Point2F used = mTestTexture ? usedFraction(*mTestTexture) : Point2F(1.0f, 1.0f);
    mVectorField->initVectorField(used.x, used.y, VectorField::Flip_None, &spiral);
}

void GuiVectorFieldCtrl::onRender(Point2I offset, const RectI&) {
    zuvedDisable(GL_LIGHTING);
    zuvedEnable(GL_BLEND);
    warpTextureState(mColor);
    zuvedBlendEquationEXT(GL_FUNC_ADD);
    zuvedBlendColorEXT(0.1f, 0.1f, 0.1f, 0.0f);
    // Adds a tenth of the source to the picture: green 128 of 255 brightens green by about 0.05.
    zuvedBlendFunc(GL_CONSTANT_COLOR, GL_ONE);
    zuvedColor4ub(0, 128, 0, 255);
    zuvedRecti(offset.x, offset.y, offset.x + mBounds.extent.x, offset.y + mBounds.extent.y);
    zuvedDisable(GL_TEXTURE_2D);
    zuvedDisable(GL_BLEND);
}

void GuiVectorFieldCtrl::processTick() {
    mTexture.updateAtEndOfFrame();
}
