// Detail textures of an interior's materials and their two texture units.
#include "interior/interiorDetailMapping.h"

#include "gfx/gBitmap.h"
#include "gfx/gTexManager.h"
#include "gfx/glState.h"
#include "gfx/materialList.h"
#include "gfx/materialPropertyMap.h"
#include "gfx/zuvEd.h"
#include "light/lightManager.h"
#include "sim/sim.h"

#include <memory>

namespace {

// Takes the pointer by reference, so the member or table slot itself becomes null. Releasing it a
// second time then deletes a null pointer, which does nothing.
void releaseHandle(TextureHandle*& handle) {
    delete handle; // the handle unlocks its texture
    handle = nullptr;
}

// A texture matrix scaled uniformly in x, y and z. The scale matrix is its own transpose, so the
// transposing multiply and the plain one agree; the plain one is used where the GL state reports
// no transpose support.
void multScale(F32 scale) {
    // With scale 4 the base coordinate (0.5, 0.25) becomes (2, 1), so the texture repeats four
    // times within one base repeat.
    const GLfloat m[16] = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, 1};
    if (gGLState.suppTransposeMatrix)
        zuvedMultTransposeMatrixfARB(m);
    else
        zuvedMultMatrixf(m);
}

// The texture matrix stack belongs to the active unit, so the unit is selected before the push.
// The push must be matched by disableUnit() on the same unit. Matrix mode is back at GL_MODELVIEW
// on return, but the unit stays active.
void enableUnit(GLenum unit, F32 scale) {
    zuvedActiveTextureARB(unit);
    zuvedEnable(GL_TEXTURE_2D);
    LightManager::lkSetupExposureRendering();
    zuvedMatrixMode(GL_TEXTURE);
    zuvedPushMatrix();
    multScale(scale);
    zuvedMatrixMode(GL_MODELVIEW);
}

// Undoes enableUnit(): the pop must run with the same unit active, or it would take a matrix from
// another unit's stack.
void disableUnit(GLenum unit) {
    zuvedActiveTextureARB(unit);
    zuvedMatrixMode(GL_TEXTURE);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    LightManager::lkResetExposureRendering();
    zuvedDisable(GL_TEXTURE_2D);
}

// Shared gate of enable, disable and bind. Its answer has to stay the same between an enable and
// the matching disable, because the matrix pushes of one are popped by the other.
bool allowedAndEnabled(bool enabled) {
    return enabled && LightManager::lkAllowDetailMaps();
}

} // namespace

// Pulls the colour bytes towards 127 by a weight that falls from level to level. With 4 levels the
// step is 0.5 and the weights are 1, 0.5, 0 and 0; at weight 0.5 a byte of 227 becomes 177.
void lkDetailMapping::lkFadeMipLevels(GBitmap* bitmap) {
    const U32 levels = bitmap->levelCount;
    if (!levels)
        return;
    // The colour bytes are the first three of each pixel; other layouts have nothing to fade.
    if (bitmap->bytesPerPixel < 3)
        return;
    const F32 step = 2.0f / F32(levels);
    F32 weight = 1.0f;
    for (U32 level = 0; level < levels; ++level) {
        const U32 width = bitmap->getWidth(level);
        const U32 height = bitmap->getHeight(level);
        for (U32 y = 0; y < height; ++y)
            for (U32 x = 0; x < width; ++x) {
                U8* pixel = bitmap->getAddress(S32(x), S32(y), level);
                // The weight lies between 0 and 1, so the result stays between the old byte and
                // 127 and fits a U8. Fractions are cut off: 0 at weight 0.5 gives 63.5, stored as
                // 63.
                for (U32 c = 0; c < 3; ++c)
                    pixel[c] = U8(S32((F32(pixel[c]) - 127.0f) * weight + 127.0f));
            }
        // The weight is clamped at 0 because a negative one would bring the detail back inverted.
        // With 3 levels it runs 1, 0.33, then -0.33, which becomes 0.
        weight -= step;
        if (weight > 1.0f)
            weight = 1.0f;
        if (weight <= 0.0f)
            weight = 0.0f;
    }
}

void lkDetailMapping::lkInitDetailMapping(MaterialList* materials) {
    mPendingMaterialList = nullptr;
    lkClearDetailMapping();
    // Set after the clear, which resets the pending list to null.
    mPendingMaterialList = materials;
    if (!LightManager::lkAllowDetailMaps())
        return;

    // Owned until the list holds it: a refused load unwinding from the push gives it back.
    auto owned = std::make_unique<GBitmap>(2, 2, true, GBitmap::RGB);
    GBitmap* grey = owned.get();
    for (U32 i = 0; i < grey->pixelBytes; ++i)
        grey->pixels[i] = 127;
    mBitmaps.push_back(grey);
    owned.release();
    mDefaultDetailTexture =
        new TextureHandle(TextureManager::registerTexture(nullptr, static_cast<const GBitmap*>(grey), false));

    MaterialPropertyMap* map = nullptr;
    Sim::findObject("MaterialPropertyMap", map);
    // A null material list counts as empty: the grey default is still built, but no material gets
    // a texture.
    const U32 count = materials ? materials->size() : 0;
    mDetailTextures.setSize(count);
    // Turned on below by the first material whose detail bitmap loads. If there is none, enable,
    // disable and bind all return at their gate.
    mEnabled = false;
    for (U32 i = 0; i < count; ++i) {
        mDetailTextures[i] = nullptr;
        const char* name = materials->getMaterialName(i);
        // A missing map, name, entry or detail name leaves the slot null, and lkBindDetailMap()
        // then uses the grey default.
        const MaterialPropertyMap::MapEntry* entry = map && name ? map->getMapEntry(name) : nullptr;
        if (!entry || !entry->detailMapName)
            continue;
        GBitmap* bitmap = TextureManager::loadBitmapInstance(entry->detailMapName, true);
        if (!bitmap)
            continue;
        // The smaller levels must exist before they can be faded, and the fading must be done
        // before the bitmap is registered as a texture.
        bitmap->extrudeMipLevels(false);
        lkFadeMipLevels(bitmap);
        mBitmaps.push_back(bitmap);
        mDetailTextures[i] =
            new TextureHandle(TextureManager::registerTexture(nullptr, static_cast<const GBitmap*>(bitmap), false));
        mEnabled = true;
    }
}

// Handles go before the bitmaps, since the textures were registered from those images. The
// destructor and lkInitDetailMapping() both come through here, so it must also work on an object
// that holds nothing.
void lkDetailMapping::lkClearDetailMapping() {
    releaseHandle(mDefaultDetailTexture);
    for (TextureHandle*& handle : mDetailTextures)
        releaseHandle(handle);
    mDetailTextures.setSize(0);
    for (GBitmap* bitmap : mBitmaps)
        delete bitmap;
    mBitmaps.clear();
    mPendingMaterialList = nullptr;
}

void lkDetailMapping::lkEnableDetailMapping(const void* baseTexCoords, U32 stride) {
    if (!allowedAndEnabled(mEnabled))
        return;
    enableUnit(GLenum(GL_TEXTURE0_ARB + 2), 4.0f);
    enableUnit(GLenum(GL_TEXTURE0_ARB + 3), 8.0f);
    zuvedActiveTextureARB(GL_TEXTURE0_ARB);
    // Both units read the same base coordinates; the different repeats come from their texture
    // matrices alone. GL keeps just the pointer, so the array must stay valid until drawing is
    // done.
    for (GLenum unit : {GLenum(GL_TEXTURE0_ARB + 2), GLenum(GL_TEXTURE0_ARB + 3)}) {
        zuvedClientActiveTextureARB(unit);
        zuvedEnableClientState(GL_TEXTURE_COORD_ARRAY);
        zuvedTexCoordPointer(2, GL_FLOAT, GLsizei(stride), baseTexCoords);
    }
    zuvedClientActiveTextureARB(GL_TEXTURE0_ARB);
}

void lkDetailMapping::lkDisableDetailMapping() {
    if (!allowedAndEnabled(mEnabled))
        return;
    // Takes the units down in the reverse of the order in which they were set up, ending with unit
    // 0 selected on both the client and the server side.
    for (GLenum unit : {GLenum(GL_TEXTURE0_ARB + 3), GLenum(GL_TEXTURE0_ARB + 2)}) {
        zuvedClientActiveTextureARB(unit);
        zuvedDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    zuvedClientActiveTextureARB(GL_TEXTURE0_ARB);
    disableUnit(GLenum(GL_TEXTURE0_ARB + 3));
    disableUnit(GLenum(GL_TEXTURE0_ARB + 2));
    zuvedActiveTextureARB(GL_TEXTURE0_ARB);
}

void lkDetailMapping::lkBindDetailMap(U32 materialIndex) {
    if (!allowedAndEnabled(mEnabled))
        return;
    if (mDetailTextures.empty() && mPendingMaterialList) {
        // The pointer is copied first because lkInitDetailMapping() clears the member. Resetting
        // it afterwards keeps a list that yields no textures from being built again on the next
        // bind.
        MaterialList* pending = mPendingMaterialList;
        lkInitDetailMapping(pending);
        mPendingMaterialList = nullptr;
    }
    // An index beyond the table leaves the textures bound before in place.
    if (materialIndex >= mDetailTextures.size())
        return;
    TextureHandle* handle = mDetailTextures[materialIndex] ? mDetailTextures[materialIndex] : mDefaultDetailTexture;
    // Name 0 is GL's default texture object, bound when there is not even a grey default. Unit 3
    // is still the active unit on return.
    const U32 name = handle ? handle->getGLName() : 0;
    for (GLenum unit : {GLenum(GL_TEXTURE0_ARB + 2), GLenum(GL_TEXTURE0_ARB + 3)}) {
        zuvedActiveTextureARB(unit);
        zuvedBindTexture(GL_TEXTURE_2D, name);
    }
}
