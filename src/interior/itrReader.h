// Checked reading for the interior file's records. Every count is checked against the bytes left
// in the stream before anything is sized, so a damaged count fails the record instead of asking
// for a huge allocation; after the first failure every further read fails too.
#pragma once

#include "console/console.h"
#include "core/pendingNames.h"
#include "core/stream.h"
#include "core/tVector.h"
#include "math/mBox.h"
#include "math/mPlane.h"
#include "math/mSphere.h"
#include "platform/platformMemory.h"

#include <utility>
#include <vector>

// Reads a record's name as Stream::readSTString does, into `field`: inside an interior file's load
// it is held by the load's pending names and interned only once the file is accepted.
inline void itrReadName(Stream& stream, StringTableEntry& field) {
    char buf[256];
    stream.readString(buf);
    PendingNames::assign(field, buf);
}

class ItrReader {
public:
    // what names the record in messages ("Interior::read").
    ItrReader(Stream& stream, const char* what) : mStream(stream), mWhat(what) {}

    Stream& stream() { return mStream; }
    bool ok() const { return mOk; }
    U32 bytesLeft() {
        const U32 size = mStream.getStreamSize();
        const U32 at = mStream.getPosition();
        return at < size ? size - at : 0;
    }
    // Marks the record as failed; the message (if any) goes to the console once.
    bool fail(const char* message = nullptr) {
        if (mOk && message)
            Con::errorf("%s: %s", mWhat, message);
        mOk = false;
        return false;
    }
    // Notes the result of a sub-reader that works on the stream itself.
    bool check(bool result, const char* message = nullptr) { return result ? mOk : fail(message); }

    template <class T> bool get(T& value) {
        if (mOk && !mStream.read(&value))
            mOk = false;
        return mOk;
    }
    template <class T> T get() {
        T value{};
        get(value);
        return value;
    }
    bool get(Point3F& p) { return get(p.x) && get(p.y) && get(p.z); }
    bool get(Point2F& p) { return get(p.x) && get(p.y); }
    bool get(PlaneF& p) { return get(p.x) && get(p.y) && get(p.z) && get(p.d); }
    bool get(Box3F& b) { return get(b.min) && get(b.max); }
    bool get(SphereF& s) { return get(s.center) && get(s.radius); }
    bool get(ColorF& c) {
        if (mOk && !mStream.read(&c))
            mOk = false;
        return mOk;
    }
    // A U16 or U8 field widened to 32 bits.
    U32 getWide(bool wide) { return wide ? get<U32>() : U32(get<U8>()); }

    // Reads a count (S32 in the file) of elements at least elementBytes long each.
    bool count(U32& n, U32 elementBytes, const char* list) {
        S32 raw = 0;
        n = 0;
        if (!get(raw))
            return false;
        if (raw < 0) {
            Con::errorf("%s: the count of %s is negative (%d).", mWhat, list, raw);
            return fail();
        }
        if (U64(U32(raw)) * elementBytes > bytesLeft()) {
            Con::errorf("%s: the count of %s (%d) is larger than the data left.", mWhat, list, raw);
            return fail();
        }
        n = U32(raw);
        return true;
    }
    // Whether n elements of T fit in memory: an element often takes more memory than file bytes.
    template <class T> bool room(U32 n, const char* list) {
        if (Memory::fits(U64(n) * sizeof(T)))
            return true;
        Con::errorf("%s: not enough memory for %u %s.", mWhat, n, list);
        return fail();
    }
    // A count, then each element read by each(element).
    template <class T, class F> bool list(Vector<T>& v, U32 elementBytes, const char* name, F&& each) {
        U32 n;
        if (!count(n, elementBytes, name) || !room<T>(n, name))
            return false;
        v.setSize(n);
        for (U32 i = 0; i < n && mOk; ++i)
            each(v[i]);
        return mOk;
    }
    // A count, then plain values of the element's own width.
    template <class T> bool values(Vector<T>& v, const char* name) {
        return list(v, sizeof(T), name, [this](T& x) { get(x); });
    }
    bool bytes(Vector<U8>& v, const char* name) {
        U32 n;
        if (!count(n, 1, name) || !room<U8>(n, name))
            return false;
        v.setSize(n);
        if (n && !mStream.read(n, v.address()))
            mOk = false;
        return mOk;
    }

private:
    Stream& mStream;
    const char* mWhat;
    bool mOk = true;
};

// Whether the nodes of a BSP form a forest: no node has two parents and none is reachable from
// itself. child(node, k) gives child k (0 front, 1 back) as a node index, or -1 for a leaf. A
// node shared by two parents would make every walk down the tree (zones, rays, collision) visit
// it once per path, 2^N times for N such nodes. Iterative, so deep trees cost no stack.
template <class F> bool bspIsTree(U32 nodes, F&& child) {
    std::vector<U8> state(nodes, 0); // 0 unseen, 1 on the path, 2 done
    std::vector<U8> parents(nodes, 0);
    for (U32 node = 0; node < nodes; ++node)
        for (U8 k = 0; k < 2; ++k) {
            const S64 c = child(node, k);
            if (c >= 0 && parents[c]++)
                return false;
        }
    std::vector<std::pair<U32, U8>> stack;
    for (U32 root = 0; root < nodes; ++root) {
        if (state[root])
            continue;
        stack.push_back({root, 0});
        state[root] = 1;
        while (!stack.empty()) {
            const U32 node = stack.back().first;
            const U8 next = stack.back().second;
            if (next == 2) {
                state[node] = 2;
                stack.pop_back();
                continue;
            }
            stack.back().second = U8(next + 1);
            const S64 c = child(node, next);
            if (c < 0)
                continue;
            if (state[c] == 1)
                return false;
            if (state[c] == 0) {
                state[c] = 1;
                stack.push_back({U32(c), 0});
            }
        }
    }
    return true;
}

// Three floats, as every point of the interior's records is stored.
inline void itrWritePoint(Stream& s, const Point3F& p) {
    s.write(p.x);
    s.write(p.y);
    s.write(p.z);
}

// A plane vector: the distinct normals, then each plane as a U16 normal index and its distance.
inline bool itrReadPlaneVector(ItrReader& in, Vector<PlaneF>& planes) {
    Vector<Point3F> normals;
    in.list(normals, 12, "normals", [&](Point3F& n) { in.get(n); });
    U32 count = 0;
    if (in.count(count, 6, "planes") && in.room<PlaneF>(count, "planes")) {
        planes.setSize(count);
        for (U32 i = 0; i < count && in.ok(); ++i) {
            const U16 index = in.get<U16>();
            const F32 d = in.get<F32>();
            if (!in.ok())
                break;
            if (index >= normals.size()) {
                in.fail("a plane names a normal that does not exist.");
                break;
            }
            planes[i].set(normals[index].x, normals[index].y, normals[index].z, d);
        }
    }
    return in.ok();
}

inline bool itrWritePlaneVector(Stream& stream, const Vector<PlaneF>& planes) {
    Vector<Point3F> normals;
    std::vector<U16> indexes(planes.size());
    for (U32 i = 0; i < planes.size(); ++i) {
        const PlaneF& plane = planes[i];
        U32 found = normals.size();
        for (U32 j = 0; j < normals.size(); ++j)
            if (normals[j].x == plane.x && normals[j].y == plane.y && normals[j].z == plane.z) {
                found = j;
                break;
            }
        if (found == normals.size())
            normals.push_back(Point3F(plane.x, plane.y, plane.z));
        indexes[i] = U16(found);
    }
    stream.write(U32(normals.size()));
    for (const Point3F& n : normals)
        itrWritePoint(stream, n);
    stream.write(U32(planes.size()));
    for (U32 i = 0; i < planes.size(); ++i) {
        stream.write(indexes[i]);
        stream.write(planes[i].d);
    }
    return stream.getStatus() == Stream::Ok;
}
