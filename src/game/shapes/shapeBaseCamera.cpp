// The view a shape gives a connection: its eye, the third-person camera pulled back behind it and
// kept out of walls, and the field of view within the datablock's limits.
#include "game/shapes/shapeBase.h"

#include "collision/collision.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "ts/tsShapeInstance.h"

#include <cmath>

// The node's offset is taken at the object's scale. Decided for the eye too: an eye node left
// unscaled on a scaled shape would look out from inside or outside its body.
bool ShapeBase::getNodeTransform(S32 node, MatrixF* out) const {
    if (!mShapeInstance || node < 0 || node >= S32(mShapeInstance->nodeTransforms.size()))
        return false;
    *out = mShapeInstance->nodeTransforms[U32(node)];
    Point3F pos;
    out->getColumn(3, &pos);
    pos.convolve(getScale());
    out->setColumn(3, pos);
    return true;
}

void ShapeBase::getEyeTransform(MatrixF* mat) {
    MatrixF node;
    if (mDataBlock && getNodeTransform(mDataBlock->eyeNode, &node))
        mat->mul(getTransform(), node);
    else
        *mat = getTransform();
}

void ShapeBase::getRenderEyeTransform(MatrixF* mat) {
    MatrixF node;
    if (mDataBlock && getNodeTransform(mDataBlock->eyeNode, &node))
        mat->mul(getRenderTransform(), node);
    else
        *mat = getRenderTransform();
}

void ShapeBase::getCameraParameters(F32* min, F32* max, Point3F* offset, MatrixF* rot) {
    *min = mDataBlock ? mDataBlock->cameraMinDist : 0.2f;
    *max = mDataBlock ? mDataBlock->cameraMaxDist : 0;
    offset->set(0, 0, 0);
    rot->identity();
}

void ShapeBase::getCameraTransform(F32* pos, MatrixF* mat) {
    if (isServerObject() && mShapeInstance)
        mShapeInstance->animateNodeSubtrees(true);

    if (*pos == 0) {
        getRenderEyeTransform(mat);
        return;
    }

    F32 min = 0, max = 0;
    Point3F offset;
    MatrixF eye, rot;
    getCameraParameters(&min, &max, &offset, &rot);
    getRenderEyeTransform(&eye);
    mat->mul(eye, rot);

    Point3F vp(0, -(max - min) * *pos, 0), vec;
    eye.mulV(vp, &vec);

    Point3F osp, sp;
    MatrixF camNode;
    if (mDataBlock && getNodeTransform(mDataBlock->cameraNode, &camNode)) {
        camNode.getColumn(3, &osp);
        getRenderTransform().mulP(osp, &sp);
    } else
        getRenderTransform().getColumn(3, &sp);

    Point3F ep = sp + vec + offset;

    disableCollision();
    if (isMounted())
        getObjectMount()->disableCollision();
    RayInfo collision;
    const bool hit = getContainer() &&
                     getContainer()->castRay(sp, ep, ~(U32(WaterObjectType) | U32(GameBaseObjectType)), &collision);
    if (isMounted())
        getObjectMount()->enableCollision();
    enableCollision();

    // With no pull-back there is nothing to pull in (and the angle term would divide by zero).
    const F32 veclen = vec.len();
    if (hit && veclen > 0) {
        F32 t = collision.t - (-mDot(vec, collision.normal) / veclen) * 0.1f;
        if (t < 0)
            t = 0;
        if (t == 0)
            eye.getColumn(3, &ep);
        else
            ep = sp + offset + vec * t;
    }
    mat->setColumn(3, ep);
}

F32 ShapeBase::getDefaultCameraFov() {
    return mDataBlock ? mDataBlock->cameraDefaultFov : 90;
}

bool ShapeBase::isValidCameraFov(F32 fov) {
    return mDataBlock && fov >= mDataBlock->cameraMinFov && fov <= mDataBlock->cameraMaxFov;
}

void ShapeBase::setCameraFov(F32 fov) {
    if (!mDataBlock)
        return;
    mCameraFov = fov < mDataBlock->cameraMinFov ? mDataBlock->cameraMinFov
                                                : (fov > mDataBlock->cameraMaxFov ? mDataBlock->cameraMaxFov : fov);
}
