/*
 * Turns a surface point and normal into the four corners of a quad, kept in a pooled record that
 * joins a queue until it expires or is pushed out. Before drawing, prepRenderImage fades and drops
 * records by age and sorts the queue by datablock; renderObject then draws it with the alpha and
 * order left there. A record belongs either to the queue or to the free list, so code that frees
 * one must also erase its queue entry.
 */
#include "scene/decalManager.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "console/console.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "platform/platformTime.h"
#include "scene/objectTypes.h"
#include "scene/sceneState.h"
#include "sim/consoleTypes.h"

DecalManager* gDecalManager = nullptr;
bool DecalManager::smDecalsOn = true;
S32 DecalManager::smMaxNumDecals = 256;
S32 DecalManager::smDecalTimeout = 5000;
U32 (*DecalManager::smClock)() = Platform::getVirtualMilliseconds;

namespace {
// Normalises unless the vector is too short to have a direction.
void normalizeSafe(Point3F& v) {
    // Leaves v alone when no component exceeds 0.01 in size, so a near-zero vector is not blown up
    // to unit length from rounding noise.
    if (v.x * v.x <= 0.0001f && v.y * v.y <= 0.0001f && v.z * v.z <= 0.0001f)
        return;
    const F32 len = v.len();
    if (len <= 0.0001f)
        return;
    v /= len;
}

// The life span used for ageing: at least 4 ms, so that its quarter is never zero.
U64 lifeOf(const DecalLook* data) { return std::max<U64>(data->LifeSpan, 4); }
} // namespace

// The timeout preference is read once, here; changing it later does not alter looks that already
// exist. A negative value counts as 0.
DecalLook::DecalLook() : LifeSpan(U32(std::max(0, DecalManager::smDecalTimeout))) {}

// Queued decals hold a plain pointer to their look, which ageing, sorting and drawing all follow,
// so they have to go before the look does.
DecalLook::~DecalLook() {
    if (gDecalManager)
        gDecalManager->dataDeleted(this);
}

// The box reaches 1e7 units each way from the origin because decals may lie anywhere; it does not
// follow the queue.
DecalManager::DecalManager() {
    mTypeMask |= DecalManagerObjectType;
    mObjBox = Box3F(-1e7f, -1e7f, -1e7f, 1e7f, 1e7f, 1e7f);
    mWorldBox = mObjBox;
}

// Queued and free records alike live inside these blocks, so no record is ever deleted singly.
DecalManager::~DecalManager() {
    for (U32 i = 0; i < mPoolBlocks.size(); i++)
        delete[] mPoolBlocks[i];
}

// The console writes straight into these variables, unchecked, so the code that uses the two
// numbers clamps them itself.
void DecalManager::consoleInit() {
    Con::addVariable("$pref::decalsOn", TypeBool, &smDecalsOn);
    Con::addVariable("$pref::Decal::maxNumDecals", TypeS32, &smMaxNumDecals);
    Con::addVariable("$pref::Decal::decalTimeout", TypeS32, &smDecalTimeout);
}

// At the upper limit one batch holds 16383 x 4 = 65532 vertices, so its highest index, 65531,
// still fits a U16. A negative preference becomes 0, which turns adding off.
U32 DecalManager::maxDecals() { return U32(std::clamp(smMaxNumDecals, 0, csmMaxDecalLimit)); }

// Takes the head of the free list, adding a block of 256 when the list is empty. A recycled record
// keeps its old values apart from nextFree, so the caller must fill in the rest.
DecalInstance* DecalManager::allocateDecalInstance() {
    if (!mFreePool) {
        DecalInstance* block = new DecalInstance[csmPoolBlockSize];
        mPoolBlocks.push_back(block);
        for (U32 i = 0; i + 1 < csmPoolBlockSize; i++)
            block[i].nextFree = &block[i + 1];
        block[csmPoolBlockSize - 1].nextFree = nullptr;
        mFreePool = block;
    }
    DecalInstance* d = mFreePool;
    mFreePool = d->nextFree;
    d->nextFree = nullptr;
    return d;
}

void DecalManager::freeDecalInstance(DecalInstance* decal) {
    decal->nextFree = mFreePool;
    mFreePool = decal;
}

// Drops one decal to make space: the one with the least life left.
void DecalManager::findSpace() {
    if (mDecalQueue.empty())
        return;
    const U32 now = smClock();
    U32 best = 0;
    U32 bestRemaining = 0x7FFFFFFF;
    bool found = false;
    for (U32 i = 0; i < mDecalQueue.size(); i++) {
        const DecalInstance* d = mDecalQueue[i];
        // The subtraction is unsigned, so an overdue decal wraps to a huge number: 5000 - 6000
        // gives 4294966296. That is above the starting bound, so this pass does not pick it, and
        // found stays false if all are overdue.
        const U32 remaining = d->data->LifeSpan - (now - d->spawnTime);
        if (remaining < bestRemaining) {
            bestRemaining = remaining;
            best = i;
            found = true;
        }
    }
    // When every decal has outlived its life (ageing was off), the oldest one goes.
    if (!found)
        for (U32 i = 1; i < mDecalQueue.size(); i++)
            if (now - mDecalQueue[i]->spawnTime > now - mDecalQueue[best]->spawnTime)
                best = i;
    freeDecalInstance(mDecalQueue[best]);
    mDecalQueue.erase(best);
}

// Loops because the limit can be lowered while decals are live: with 256 queued and a new limit of
// 100, 157 go and 99 stay, leaving room for one. A limit of 0 returns early, as the loop could
// never get below it.
bool DecalManager::makeRoom() {
    const U32 limit = maxDecals();
    if (limit == 0)
        return false;
    while (mDecalQueue.size() >= limit)
        findSpace();
    return true;
}

// x and y are half-extents, so a sizeX of 1 gives a quad two units wide. The corners run round the
// quad in order, and renderDecal depends on that.
void DecalManager::finishDecal(DecalInstance* decal, const Point3F& center, Point3F x, Point3F y) {
    decal->corners[0] = center + x + y;
    decal->corners[1] = center + x - y;
    decal->corners[2] = center - x - y;
    decal->corners[3] = center - x + y;
    mDecalQueue.push_back(decal);
    mQueueDirty = true;
}

void DecalManager::addDecal(const Point3F& pos, Point3F normal, DecalLook* data) {
    // A null look is tested first, so that a refused call pushes no live decal out.
    if (!data || !makeRoom())
        return;
    DecalInstance* decal = allocateDecalInstance();
    decal->data = data;
    decal->spawnTime = smClock();
    decal->ownerKey = csmNoOwner;
    decal->alpha = 1;
    // The cross product with the z axis shrinks to nothing as the normal nears vertical, so beyond
    // 0.9 the y axis stands in. The test expects a normal of about unit length.
    Point3F x = std::fabs(normal.z) > 0.9f ? mCross(normal, Point3F(0, 1, 0)) : mCross(normal, Point3F(0, 0, 1));
    Point3F y = mCross(x, normal);
    normalizeSafe(normal);
    // The small lift keeps the quad from lying in the same plane as the surface, where the two
    // would fight in the depth test.
    const Point3F center = pos + normal * 0.008f;
    normalizeSafe(x);
    normalizeSafe(y);
    finishDecal(decal, center, x * data->sizeX, y * data->sizeY);
}

void DecalManager::addDecal(const Point3F& pos, const Point3F& rot, Point3F normal, DecalLook* data) {
    addDecal(pos, rot, normal, Point3F(1, 1, 1), data);
}

void DecalManager::addDecal(const Point3F& pos, const Point3F& rot, Point3F normal, const Point3F& scale,
                            DecalLook* data) {
    addDecal(pos, rot, normal, scale, data, csmNoOwner);
}

void DecalManager::addDecal(const Point3F& pos, const Point3F& rot, Point3F normal, const Point3F& scale,
                            DecalLook* data, U32 ownerKey) {
    // x comes from the cross product of rot and normal, which fades out as the two line up. For
    // unit vectors 0.98 means within about 11.5 degrees.
    if (!data || maxDecals() == 0 || mDot(rot, normal) >= 0.98f)
        return;
    // The result can be ignored because a zero limit was ruled out above. Running it after the
    // tests means a rejected decal evicts nothing.
    makeRoom();
    DecalInstance* decal = allocateDecalInstance();
    decal->data = data;
    decal->spawnTime = smClock();
    decal->ownerKey = ownerKey;
    decal->alpha = 1;
    Point3F x = mCross(rot, normal);
    Point3F y = mCross(normal, x);
    normal.normalize();
    const Point3F center = pos + normal * 0.008f;
    x.normalize();
    // Scale multiplies world components, not the decal's own axes: (0.6, 0.8, 0) scaled by (2, 1,
    // 1) becomes (1.2, 0.8, 0), which also turns the edge. It must follow normalisation, or the
    // length would be lost.
    x.convolve(scale);
    y.normalize();
    y.convolve(scale);
    finishDecal(decal, center, x * data->sizeX, y * data->sizeY);
}

// Removes the owner's decals at once, without a fade. Walking backwards keeps the indices still to
// be visited valid after an erase.
void DecalManager::ageDecal(U32 ownerKey) {
    for (S32 i = S32(mDecalQueue.size()) - 1; i >= 0; i--)
        if (mDecalQueue[i]->ownerKey == ownerKey) {
            freeDecalInstance(mDecalQueue[i]);
            mDecalQueue.erase(U32(i));
        }
}

void DecalManager::dataDeleted(DecalLook* data) {
    for (S32 i = S32(mDecalQueue.size()) - 1; i >= 0; i--)
        if (mDecalQueue[i]->data == data) {
            freeDecalInstance(mDecalQueue[i]);
            mDecalQueue.erase(U32(i));
        }
}

bool DecalManager::prepRenderImage(SceneState* state, U32 stateKey, U32, bool) {
    // The state check lets the work run once per state key. With decals off the function leaves
    // before ageing, so nothing fades or expires meanwhile.
    if (!smDecalsOn || isLastState(state, stateKey))
        return false;
    setLastState(state, stateKey);
    if (mDecalQueue.empty())
        return false;
    auto* image = new SceneRenderImage;
    image->object = this;
    image->isTranslucent = true;
    image->sortType = SceneRenderImage::SortFirst;
    // The image goes in before ageing, so renderObject may find the queue empty; it then draws
    // nothing.
    state->insertRenderImage(image);

    const U32 now = smClock();
    for (S32 i = S32(mDecalQueue.size()) - 1; i >= 0; i--) {
        DecalInstance* d = mDecalQueue[i];
        // Decided: worked out in 64 bits. A lifetime near the 32-bit range would wrap 4 x life to a
        // small number and fade a fresh decal at once.
        const U64 age = U32(now - d->spawnTime);
        const U64 life = lifeOf(d->data);
        // Decals stay opaque for three quarters of their life. With a life of 5000, fading starts
        // after 3750 ms, and at 4375 alpha is 1 - 625 / 1250 = 0.5.
        const U64 opaqueFor = (4 * life - life) >> 2;
        if (age > life) {
            freeDecalInstance(d);
            mDecalQueue.erase(U32(i));
        } else if (age > opaqueFor) {
            d->alpha = 1.0f - F32(age - opaqueFor) / F32(life >> 2);
        } else {
            d->alpha = 1.0f;
        }
    }
    if (mQueueDirty) {
        // Decals of one datablock become adjacent; any consistent order of the blocks will do.
        std::stable_sort(mDecalQueue.begin(), mDecalQueue.end(), [](const DecalInstance* a, const DecalInstance* b) {
            // std::less gives unrelated pointers a consistent order, which a plain < does not
            // promise. The stable sort keeps decals of one look in their queue order.
            return std::less<const DecalLook*>()(a->data, b->data);
        });
        mQueueDirty = false;
    }
    return false;
}

namespace {
// Laid out for the GL array pointers: 12 bytes of position, 8 of texture coordinates and 4 of
// colour.
struct DecalVert {
    Point3F point;
    Point2F texCoord;
    U8 color[4];
};
static_assert(sizeof(DecalVert) == 24, "decal vertices are drawn with a 24-byte stride");
} // namespace

// Saves the viewport and both matrices around the draw. GL keeps a stack per matrix mode, so each
// pop has to run in the mode of its push.
void DecalManager::renderObject(SceneState* state, SceneRenderImage*) {
    if (!smDecalsOn)
        return;
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    RectI viewport;
    dglGetViewport(&viewport);
    state->setupBaseProjection();
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    renderDecal();
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    dglSetViewport(viewport);
}

void DecalManager::renderDecal() {
    static std::vector<DecalVert> verts;
    static std::vector<U16> indices;
    verts.clear();
    indices.clear();
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    zuvedEnableClientState(GL_TEXTURE_COORD_ARRAY);
    zuvedEnableClientState(GL_COLOR_ARRAY);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedEnable(GL_BLEND);
    zuvedEnable(GL_ALPHA_TEST);
    // Decals are tested against depth but do not write it, so overlapping ones blend instead of
    // hiding each other.
    zuvedDepthMask(GL_FALSE);
    zuvedAlphaFunc(GL_GREATER, 0.1f);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    zuvedEnable(GL_POLYGON_OFFSET_FILL);
    zuvedPolygonOffset(-1, -1);

    // Draws the pending quads. The array pointers are set here, not earlier, because growing the
    // vectors may move their storage. Call it before changing texture or blending, or those quads
    // would be drawn with the new state.
    auto flush = [&]() {
        if (!verts.empty()) {
            zuvedVertexPointer(3, GL_FLOAT, 24, &verts[0].point);
            zuvedColorPointer(4, GL_UNSIGNED_BYTE, 24, &verts[0].color);
            zuvedTexCoordPointer(2, GL_FLOAT, 24, &verts[0].texCoord);
            zuvedDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_SHORT, indices.data());
        }
        verts.clear();
        indices.clear();
    };
    const DecalLook* current = nullptr;
    bool selfIllum = false;
    for (U32 i = 0; i < mDecalQueue.size(); i++) {
        const DecalInstance* d = mDecalQueue[i];
        if (d->data != current) {
            flush();
            zuvedBindTexture(GL_TEXTURE_2D, d->data->textureHandle.getGLName());
            current = d->data;
        }
        if (d->data->SelfIlluminated != selfIllum) {
            flush();
            selfIllum = d->data->SelfIlluminated;
            zuvedBlendFunc(GL_SRC_ALPHA, selfIllum ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
        }
        // The clamp matters for lives not divisible by 4: with a life of 7 and an age of 7, alpha
        // comes out as 1 - 2 / 1 = -1.
        const U8 a = U8(std::clamp(255.0f * d->alpha, 0.0f, 255.0f));
        const U16 b = U16(verts.size());
        const Point2F uv[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        // Reading the corners backwards puts texture corner (0, 0) at -x +y, so u grows along x
        // and v against y.
        for (U32 k = 0; k < 4; k++)
            verts.push_back(DecalVert{d->corners[3 - k], uv[k], {255, 255, 255, a}});
        // Indices count from the start of the batch: the second quad has b = 4 and adds 4, 5, 6,
        // 6, 7, 4.
        for (U16 k : {0, 1, 2, 2, 3, 0})
            indices.push_back(U16(b + k));
    }
    flush();
    zuvedDisableClientState(GL_VERTEX_ARRAY);
    zuvedDisableClientState(GL_TEXTURE_COORD_ARRAY);
    zuvedDisableClientState(GL_COLOR_ARRAY);
    zuvedDisable(GL_POLYGON_OFFSET_FILL);
    zuvedDepthMask(GL_TRUE);
    zuvedDisable(GL_BLEND);
    zuvedDisable(GL_TEXTURE_2D);
    zuvedDisable(GL_ALPHA_TEST);
}
