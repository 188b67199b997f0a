/*
 * Splits a shape instance into parts, each a list of pointers to some of its mesh and decal
 * objects, and gives every part its own box, radius and detail level. Breaking walks the node tree
 * recursively, fills the parts, drops those left empty and then measures the rest. Detail
 * selection and polygon counts use a size table set on the part, or fall back to the source shape
 * when there is none. Parts borrow from the source shape throughout, so it must outlive them.
 */
#include "ts/tsPartInstance.h"

#include "console/console.h"
#include "gfx/dgl.h"

#include <algorithm>
#include <cmath>

MRandomR250 TSPartInstance::smRandom;

TSPartInstance::TSPartInstance(TSShapeInstance* source) {
    init(source);
}

TSPartInstance::TSPartInstance(TSShapeInstance* source, S32 objectIndex) {
    init(source);
    addObject(objectIndex);
}

// Clearing detailSizes puts the part in fallback mode, where detail queries go to the source
// shape. The object lists are not touched here.
void TSPartInstance::init(TSShapeInstance* source) {
    sourceShape = source;
    detailSizes = nullptr;
    polyCounts.clear();
    numDetails = 0;
    currentDetail = -1;
    currentIntraDetail = 1.0f;
}

void TSPartInstance::addObject(S32 objectIndex) {
    TSShapeInstance::MeshObjectInstance& mo = sourceShape->meshObjects[U32(objectIndex)];
    // A nearly invisible object adds neither its mesh nor its decals, so a part made for it alone
    // stays empty and is removed later by the public breakShape.
    if (mo.visibility < 0.01f)
        return;
    meshObjects.push_back(&mo);
    const TSShape* shape = sourceShape->getShape();
    // The decal chain is walked at most once through every decal, whatever its links say.
    S32 d = shape->objects[U32(objectIndex)].firstDecal;
    for (U32 steps = 0; d >= 0 && U32(d) < shape->decals.size() && steps < shape->decals.size(); ++steps) {
        decalObjects.push_back(&sourceShape->decalObjects[U32(d)]);
        d = shape->decals[U32(d)].nextSibling;
    }
}

// Surviving parts are appended to the list and stay allocated with new, so whoever holds the list
// must delete them. An out-of-range subShape leaves the list as it was.
void TSPartInstance::breakShape(TSShapeInstance* si, S32 subShape, std::vector<TSPartInstance*>& parts,
                                const F32* probShatter, const F32* probBreak, S32 probDepth) {
    const TSShape* shape = si->getShape();
    if (subShape < 0 || U32(subShape) >= shape->subtreeFirstNode.size())
        return;
    // Parts already in the list on entry lie before this index and are neither measured nor
    // deleted.
    const size_t first = parts.size();
    breakShape(si, nullptr, shape->subtreeFirstNode[U32(subShape)], parts, probShatter, probBreak, probDepth);
    for (size_t i = first; i < parts.size();) {
        if (parts[i]->meshObjects.empty()) {
            delete parts[i];
            // Erasing moves the next part into slot i, so i advances only when a part is kept.
            parts.erase(parts.begin() + std::ptrdiff_t(i));
        } else {
            parts[i]->updateBounds();
            ++i;
        }
    }
}

void TSPartInstance::breakShape(TSShapeInstance* si, TSPartInstance* current, S32 node,
                                std::vector<TSPartInstance*>& parts, const F32* probShatter, const F32* probBreak,
                                S32 probDepth) {
    const TSShape* shape = si->getShape();
    if (node < 0 || U32(node) >= shape->nodes.size())
        return;
    const F32 shatter = probShatter ? probShatter[0] : 1.0f;
    const F32 brk = probBreak ? probBreak[0] : 1.0f;
    const F32* childShatter = probShatter;
    const F32* childBreak = probBreak;
    S32 childDepth = probDepth;
    // The tables advance one entry per tree level until one entry remains, which then serves all
    // deeper levels. With probDepth 2, the root uses entry 0 and every level below it uses entry
    // 1.
    if (probDepth > 1 && probShatter && probBreak) {
        childShatter = probShatter + 1;
        childBreak = probBreak + 1;
        childDepth = probDepth - 1;
    }
    const TSShape::Node& n = shape->nodes[U32(node)];
    auto objects = [&](auto fn) {
        for (S32 o = n.firstObject, steps = 0;
             o >= 0 && U32(o) < shape->objects.size() && steps < S32(shape->objects.size());
             o = shape->objects[U32(o)].nextSibling, ++steps)
            fn(o);
    };
    // A child is followed only if its index is above its parent's, so the recursion always moves
    // to higher indices and ends even if the links form a loop.
    auto children = [&](TSPartInstance* part) {
        for (S32 c = n.firstChild, steps = 0;
             c > node && U32(c) < shape->nodes.size() && steps < S32(shape->nodes.size());
             c = shape->nodes[U32(c)].nextSibling, ++steps)
            breakShape(si, part, c, parts, childShatter, childBreak, childDepth);
    };
    // When a node shatters, its children get no current part, so each child that does not shatter
    // itself must start a new one.
    if (!probShatter || smRandom.randF() < shatter) {
        objects([&](S32 o) {
            parts.push_back(new TSPartInstance(si));
            parts.back()->addObject(o);
        });
        children(nullptr);
        return;
    }
    if (!probBreak || smRandom.randF() < brk)
        current = nullptr;
    // Reached with no part either because the break roll succeeded or because nothing was handed
    // down, as at the root or below a shattered node. The new part is then shared with the
    // children.
    if (!current) {
        current = new TSPartInstance(si);
        parts.push_back(current);
    }
    objects([&](S32 o) { current->addObject(o); });
    children(current);
}

void TSPartInstance::updateBounds() {
    sourceShape->setStatics(0, 0.0f, nullptr);
    // The box starts inside out, so the first mesh box replaces both corners.
    bounds.min.set(1e31f, 1e31f, 1e31f);
    bounds.max.set(-1e31f, -1e31f, -1e31f);
    static const MatrixF identity(true);
    for (TSShapeInstance::MeshObjectInstance* mo : meshObjects) {
        TSMesh* m = mo->getMesh(0);
        if (!m)
            continue;
        const MatrixF* t = mo->getTransform();
        Box3F b;
        m->computeBounds(t ? *t : identity, b, mo->frame, nullptr, nullptr);
        bounds.min.setMin(b.min);
        bounds.max.setMax(b.max);
    }
    sourceShape->clearStatics();
    center = (bounds.min + bounds.max) * 0.5f;
    // The radius is half the box diagonal: a box from (0,0,0) to (2,4,4) has its centre at (1,2,2)
    // and radius 3.
    radius = (bounds.max - center).len();
}

// Only the pointer is kept, so the table must live as long as the part uses it. Cached polygon
// counts are dropped because their number depends on count.
void TSPartInstance::setDetailData(const F32* sizes, S32 count) {
    if (sizes == detailSizes && count == numDetails)
        return;
    detailSizes = sizes;
    numDetails = count;
    polyCounts.clear();
}

S32 TSPartInstance::selectCurrentDetail(F32 pixelSize, const F32* sizes, S32 count) {
    currentDetail = -1;
    // The first size below pixelSize wins, so sizes must run from large to small. With 200, 100,
    // 50, a pixelSize of 120 gives 1, and 50 gives -1 because the test is strict.
    for (S32 i = 0; i < count; ++i)
        if (pixelSize > sizes[i]) {
            currentDetail = i;
            break;
        }
    return currentDetail;
}

S32 TSPartInstance::selectCurrentDetail(F32 pixelSize) {
    if (detailSizes)
        return selectCurrentDetail(pixelSize, detailSizes, numDetails);
    // This fallback also changes the current detail of the source shape, which all its parts
    // share.
    sourceShape->selectCurrentDetail(pixelSize);
    currentDetail = sourceShape->getCurrentDetail();
    currentIntraDetail = sourceShape->getCurrentIntraDetail();
    return currentDetail;
}

S32 TSPartInstance::selectCurrentDetail(const F32* sizes, S32 count, bool ignoreScale) {
    MatrixF mv;
    dglGetModelview(&mv);
    Point3F p;
    mv.mulP(center, &p);
    F32 d2 = mDot(p, p);
    if (!ignoreScale) {
        F32 largest = 0.0f;
        for (S32 r = 0; r < 3; ++r) {
            Point3F row;
            mv.getRow(r, &row);
            largest = std::max(largest, mDot(row, row));
        }
        // Dividing by the largest squared row length takes the modelview scale out of the
        // distance. At scale 2 and view distance 10, 100 / 4 = 25, so the part is sized as if at
        // distance 5.
        if (largest > 0.0f)
            d2 /= largest;
    }
    const F32 size = dglProjectRadius(std::sqrt(d2), radius) * dglGetPixelScale() * TSShapeInstance::smDetailAdjust;
    return selectCurrentDetail(size, sizes, count);
}

S32 TSPartInstance::selectCurrentDetail(bool ignoreScale) {
    if (detailSizes)
        return selectCurrentDetail(detailSizes, numDetails, ignoreScale);
    sourceShape->selectCurrentDetail(ignoreScale);
    currentDetail = sourceShape->getCurrentDetail();
    currentIntraDetail = sourceShape->getCurrentIntraDetail();
    return currentDetail;
}

S32 TSPartInstance::selectCurrentDetail2(F32 distance) {
    if (!detailSizes) {
        sourceShape->selectCurrentDetail2(distance);
        currentDetail = sourceShape->getCurrentDetail();
        currentIntraDetail = sourceShape->getCurrentIntraDetail();
        return currentDetail;
    }
    const F32 size = dglProjectRadius(distance, sourceShape->getShape()->radius) * dglGetPixelScale() *
                     TSShapeInstance::smDetailAdjust;
    return selectCurrentDetail(size, detailSizes, numDetails);
}

F32 TSPartInstance::getDetailSize(S32 dl) const {
    if (dl < 0)
        return 0.0f;
    if (detailSizes)
        return dl < numDetails ? detailSizes[dl] : 0.0f;
    const TSShape* shape = sourceShape->getShape();
    return dl <= shape->smallestVisibleDetail && U32(dl) < shape->details.size() ? shape->details[U32(dl)].size : 0.0f;
}

void TSPartInstance::computePolyCount() {
    if (!detailSizes)
        numDetails = sourceShape->getShape()->smallestVisibleDetail + 1;
    // One slot per detail, starting at zero, so a detail without meshes counts 0. The clamp keeps
    // a negative count from turning into a huge unsigned size.
    polyCounts.assign(U32(std::max(numDetails, 0)), 0);
    for (S32 i = 0; i < numDetails; ++i)
        for (TSShapeInstance::MeshObjectInstance* mo : meshObjects)
            if (i < mo->object->meshCount)
                if (TSMesh* m = mo->getMesh(i))
                    polyCounts[U32(i)] += m->getNumPolys();
}

S32 TSPartInstance::getNumDetails() const {
    return detailSizes ? numDetails : sourceShape->getShape()->smallestVisibleDetail + 1;
}

// Counts are computed on first use and then cached, so add all objects before asking. A detail
// outside the table gives 0.
S32 TSPartInstance::getPolyCount(S32 dl) {
    if (polyCounts.empty())
        computePolyCount();
    return dl >= 0 && dl < S32(polyCounts.size()) ? polyCounts[U32(dl)] : 0;
}

void TSPartInstance::render(S32, const Point3F*) {
    Con::errorf("TSPartInstance::render: Not supported yet");
}
