// How the player is seen and how it sees: its render transform (mounted, living or lying dead),
// the eye, the weapon muzzles kept out of walls, the camera distances, and the drawing of its
// shape, shadow and mounted images.
#include "game/connection/gameConnection.h"
#include "game/player/player.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "net/netConnection.h"
#include "scene/container.h"
#include "scene/sceneGraph.h"
#include "ts/detailManager.h"
#include "ts/tsMesh.h"
#include "ts/tsShapeInstance.h"

#include <cmath>

namespace {

// True when the client's connection controls `player` and looks through its eyes.
bool localFirstPerson(Player* player) {
    // The cast yields null when there is no server connection, so the answer is then false.
    GameConnection* con = dynamic_cast<GameConnection*>(NetConnection::getConnectionToServer());
    return con && con->getControlObject() == player && con->isFirstPerson();
}

// The map is used when the caller wants it, the global switch is on and the scene has a texture.
// Otherwise it is switched off explicitly, so a setting left from an earlier draw does not carry
// over.
void setupEnvMap(TSShapeInstance* inst, SceneState* state, bool wanted) {
    const U32 map = wanted && ShapeBase::gRenderEnvMaps ? state->getEnvironmentMap().getGLName() : 0;
    if (map) {
        inst->setEnvironmentMap(map);
        inst->setEnvironmentMapOn(true, 1.0f);
    } else {
        inst->setEnvironmentMapOn(false, 1.0f);
    }
}

} // namespace

// Builds the render transform from yaw alone; pitch belongs to the head and is added in eyeOffset.
// interpolateTick calls this with the blended position.
void Player::setRenderPosition(const Point3F& pos, const Point3F& rot, F32 dt) {
    MatrixF mat;
    if (isMounted()) {
        MatrixF mount, zRot;
        // A mounted player follows the mount's render transform, and pos is ignored, so rider and
        // mount stay together between ticks.
        mMount.object->getRenderMountTransform(mMount.node, &mount);
        zRot.set(Point3F(0, 0, rot.z));
        mat.mul(mount, zRot);
    } else {
        mat.set(Point3F(0, 0, rot.z));
        mat.setColumn(3, pos);
        if (mActionAnimation.thread && inDeathAnim()) {
            // Half the box width: a box 1.2 wide gives 0.6. If fallToGround returns null, the
            // upright transform built above stands.
            const F32 boxRad = mPlayerData ? mPlayerData->boxSize.x * 0.5f : 0.5f;
            if (const MatrixF* fall = mDeath.fallToGround(dt, pos, rot.z, boxRad))
                mat = *fall;
        } else {
            // Runs for as long as no death animation is playing, so the next fall starts from a
            // fresh state.
            mDeath.initFall();
        }
    }
    setRenderTransform(mat);
}

// The eye in object space: turned by the head, at the eye node (or the scaled box centre).
MatrixF Player::eyeOffset() {
    MatrixF xRot, zRot, r;
    xRot.set(Point3F(mHead.x, 0, 0));
    zRot.set(Point3F(0, 0, mHead.z));
    // Pitch is applied first and yaw second, so the head nods about its own side axis whichever
    // way it is turned.
    r.mul(zRot, xRot);
    Point3F eye = mObjBox.getCenter();
    MatrixF node;
    // Just the node's position is used; its rotation is ignored and the view direction comes from
    // mHead. The fallback centre is in unscaled object space and so needs the scale.
    if (mDataBlock && getNodeTransform(mDataBlock->eyeNode, &node))
        eye = node.getPosition();
    else
        eye.convolve(getScale());
    r.setColumn(3, eye);
    return r;
}

void Player::getEyeTransform(MatrixF* mat) {
    // Same offset as the render version, but on the tick transform, so the result does not depend
    // on the frame being drawn.
    mat->mul(getTransform(), eyeOffset());
}

void Player::getRenderEyeTransform(MatrixF* mat) {
    mat->mul(getRenderTransform(), eyeOffset());
}

void Player::getMuzzleTransform(U32 slot, MatrixF* mat) {
    muzzleTransform(slot, mat, false);
}

void Player::getRenderMuzzleTransform(U32 slot, MatrixF* mat) {
    muzzleTransform(slot, mat, true);
}

// The muzzle is pulled back to where the ray from the image to it first hits something; during
// table actions it turns with the head's pitch.
void Player::muzzleTransform(U32 slot, MatrixF* mat, bool render) {
    MatrixF r, i;
    if (render) {
        getRenderRetractionTransform(slot, &r);
        getRenderImageTransform(slot, &i);
    } else {
        getRetractionTransform(slot, &r);
        getImageTransform(slot, &i);
    }
    // Overwrites r, the retraction transform, when nothing is in the way or the player is not
    // Enabled.
    const auto parentMuzzle = [&] {
        if (render)
            Parent::getRenderMuzzleTransform(slot, &r);
        else
            Parent::getMuzzleTransform(slot, &r);
    };
    // The player's own collision is off for the ray, which starts inside or close to the body and
    // could otherwise hit it. There is no return before enableCollision, and an early exit added
    // in between would leave the player without collision.
    disableCollision();
    if (mDamageState == Enabled) {
        RayInfo rinfo;
        Container* container = getContainer();
        // rinfo.t is the fraction of the way to the hit. With the muzzle 2 units from the image
        // and t of 0.25, the muzzle ends up 0.5 units out. The rotation of r is kept. The mask
        // takes in water as well, unlike the one in calcClassRenderData.
        if (container && container->castRay(i.getPosition(), r.getPosition(), 0xFFFFFFFF, &rinfo))
            r.setPosition(i.getPosition() + (r.getPosition() - i.getPosition()) * rinfo.t);
        else
            parentMuzzle();
    } else {
        parentMuzzle();
    }
    enableCollision();
    // Here the direction comes from the body's yaw and the head's pitch, and the position alone
    // from r. Other actions keep the direction of r, so the shot follows the animated weapon.
    if (mActionAnimation.action < PlayerData::NumTableActionAnims) {
        MatrixF xRot;
        xRot.set(Point3F(mHead.x, 0, 0));
        mat->mul(render ? getRenderTransform() : getTransform(), xRot);
        mat->setColumn(3, r.getPosition());
    } else {
        *mat = r;
    }
}

// Goes straight to the parent's muzzle, without the wall ray or the head pitch of muzzleTransform.
void Player::getMuzzlePointAI(U32 slot, Point3F* point) {
    MatrixF mat;
    Parent::getMuzzleTransform(slot, &mat);
    *point = mat.getPosition();
}

void Player::getCameraParameters(F32* min, F32* max, Point3F* offset, MatrixF* rot) {
    ShapeBase* control = mControlObject;
    // When the player steers the very object it sits on, that object decides the camera. A
    // controlled object that is not the mount leaves the player's own distances in force.
    if (control && control == getObjectMount()) {
        control->getCameraParameters(min, max, offset, rot);
        return;
    }
    const Point3F& scale = getScale();
    *min = mDataBlock ? mDataBlock->cameraMinDist * scale.y : 0;
    *max = mDataBlock ? mDataBlock->cameraMaxDist * scale.y : 0;
    offset->set(0, 0, 0);
    rot->identity();
}

// Measures how much of the first slot's weapon is inside something, for renderMountedImage to pull
// it back by. A hit at t of 0.7 gives 0.3; no hit leaves the 0 set here.
void Player::calcClassRenderData() {
    Parent::calcClassRenderData();
    mWeaponBackFraction = 0;
    disableCollision();
    MatrixF nmat, smat;
    getRetractionTransform(0, &nmat);
    getImageTransform(0, &smat);
    RayInfo rinfo;
    Container* container = getContainer();
    if (container && container->castRay(smat.getPosition(), nmat.getPosition(), ~U32(WaterObjectType), &rinfo) &&
        rinfo.t < 1.0f)
        mWeaponBackFraction = 1.0f - rinfo.t;
    enableCollision();
}

void Player::renderImage(SceneState* state, SceneRenderImage* image) {
    zuvedMatrixMode(GL_MODELVIEW);
    const bool firstPerson = localFirstPerson(this);
    bool draw = true;
    // In first person the body is drawn when both the datablock and the global switch allow it.
    if (firstPerson)
        draw = mPlayerData && mPlayerData->renderFirstPerson && sRenderMyPlayer;

    F32 dist = 0, fog = 0;
    const bool shaped = mShapeInstance && draw && DetailManager::selectCurrentDetail(mShapeInstance);
    if (shaped) {
        zuvedPushMatrix();
        // The scale is multiplied in last and so acts on the shape first, in its own axes, before
        // it is turned and placed.
        dglMultMatrix(&getRenderTransform());
        zuvedScalef(mObjScale.x, mObjScale.y, mObjScale.z);

        const bool cloaked = mCloakLevel != 0.0f;
        if (cloaked) {
            zuvedMatrixMode(GL_TEXTURE);
            zuvedPushMatrix();
            // Shifts the cloak texture a little with each cloaked draw to make it shimmer. The two
            // periods, 128 and 127, share no factor, so the pair repeats after 128 * 127 = 16256
            // steps. The matrix pushed here is popped after the shape is rendered.
            sShiftX = (sShiftX + 1) % 128;
            sShiftY = (sShiftY + 1) % 127;
            zuvedTranslatef(F32(sShiftX) / 127.0f, F32(sShiftY) / 126.0f, 0.0f);
            zuvedMatrixMode(GL_MODELVIEW);
            // A cloaked shape shows no decals.
            TSShapeInstance::smRenderData.decalsOn = false;
            // Fades with the cloak level but does not reach zero: 0.5 gives 0.48 + 0.04 = 0.52,
            // and a full cloak leaves 0.04.
            mShapeInstance->setAlphaAlways(0.96f * (1.0f - mCloakLevel) + 0.04f);
            mShapeInstance->setOverrideTexture(mCloakTexture);
        } else {
            mShapeInstance->setAlphaAlways(1.0f);
        }
        setupEnvMap(mShapeInstance, state, mCloakLevel == 0.0f && mDataBlock && mDataBlock->emap);

        const Point3F offset = getRenderPosition() - state->getCameraPosition();
        dist = offset.len();
        fog = firstPerson ? 0.0f : state->getHazeAndFog(dist, offset.z);
        if (mCloakLevel > 0)
            fog = 0;

        // The fade is shared by all meshes, so it goes back to 1 after the draw; otherwise shapes
        // drawn later would fade with this player.
        TSMesh::setOverrideFade(mFadeVal);
        mShapeInstance->setupFog(fog, state->getFogColor());
        mShapeInstance->animate();
        mShapeInstance->render(&mObjScale);
        TSMesh::setOverrideFade(1.0f);
        mShapeInstance->setEnvironmentMapOn(false, 1.0f);

        if (cloaked) {
            // Each pop has to happen in the matrix mode of its push: the texture matrix here, then
            // the model matrix below.
            zuvedMatrixMode(GL_TEXTURE);
            zuvedPopMatrix();
            mShapeInstance->clearOverrideTexture();
            TSShapeInstance::smRenderData.decalsOn = true;
        }
        zuvedMatrixMode(GL_MODELVIEW);
        zuvedPopMatrix();
    }

    TSMesh::setOverrideFade(mFadeVal);
    // The shadow belongs to the translucent pass, and a cloaked or mounted player casts none here.
    // The fade is set again around it so that shadow and body fade together.
    if (mShapeInstance && draw && mCloakLevel == 0.0f && !isMounted() && image->isTranslucent)
        renderShadow(dist, fog);
    TSMesh::setOverrideFade(1.0f);

    // Debug boxes, also shown in place of a shape that is missing. The yellow query box is drawn
    // without the player's transform, the white convex box under it. The depth test is off so that
    // both show through walls, and is turned back on at the end.
    if (!mShapeInstance || GameBase::gShowBoundingBox) {
        zuvedDisable(GL_DEPTH_TEST);
        zuvedColor4f(1, 1, 0, 1);
        wireCube((mWorkingQueryBox.max - mWorkingQueryBox.min) * 0.5f, mWorkingQueryBox.getCenter());
        zuvedPushMatrix();
        dglMultMatrix(&getRenderTransform());
        zuvedScalef(mObjScale.x, mObjScale.y, mObjScale.z);
        zuvedColor4f(1, 1, 1, 1);
        const Box3F convexBox = mConvex.getBoundingBox(MatrixF(true), Point3F(1, 1, 1));
        wireCube((convexBox.max - convexBox.min) * 0.5f, convexBox.getCenter());
        zuvedPopMatrix();
        zuvedEnable(GL_DEPTH_TEST);
    }
}

void Player::renderMountedImage(SceneState* state, ShapeImageRenderImage* image) {
    const bool firstPerson = localFirstPerson(this);
    if (firstPerson && !sRenderMyItems)
        return;
    const U32 slot = image->mSBIndex;
    ImageRenderInfo info;
    // These exits come before the matrix push, so they leave the matrix stack balanced.
    if (!getImageRenderInfo(slot, &info) || !info.instance || !DetailManager::selectCurrentDetail(info.instance))
        return;

    const Point3F offset = getRenderPosition() - state->getCameraPosition();
    const F32 fog = firstPerson ? 0.0f : state->getHazeAndFog(offset.len(), offset.z);

    // The slot's render image and muzzle transforms, as the slot reports them.
    const MatrixF& mat = info.imageTransform;
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    // The back fraction was measured for slot 0, so just that slot moves. For a muzzle 2 units
    // ahead and a fraction of 0.3, the weapon shifts back by 0.6. The translation precedes the
    // image transform and therefore acts along world axes, in which both positions are given.
    if (slot == 0 && mWeaponBackFraction != 0 && mDamageState == Enabled) {
        const Point3F back =
            (info.imageTransform.getPosition() - info.muzzleTransform.getPosition()) * mWeaponBackFraction;
        zuvedTranslatef(back.x, back.y, back.z);
    }
    dglMultMatrix(&mat);

    const bool cloaked = mCloakLevel != 0.0f;
    // An image that cannot be cloaked stays solid on a cloaked player. The formula matches the
    // body's, so weapon and body fade at the same rate.
    if (info.cloakable && cloaked)
        info.instance->setAlphaAlways(0.96f * (1.0f - mCloakLevel) + 0.04f);
    else
        info.instance->setAlphaAlways(1.0f);
    setupEnvMap(info.instance, state, info.cloakable && !cloaked && info.emap);

    info.instance->setupFog(fog, state->getFogColor());
    info.instance->animate();
    info.instance->render();
    info.instance->setEnvironmentMapOn(false, 1.0f);
    zuvedPopMatrix();
}
