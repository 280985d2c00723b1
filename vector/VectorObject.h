#pragma once

#include <cstdint>
#include <cstdio>
#include <new>

#include "raster/String.h"
#include "vector/VectorAttributes.h"
#include "vector/VectorGeometry.h"

class VectorList;

// An object of a vector image. It writes itself as PostScript for a graphics state that it
// updates (the state may be null: then nothing is applied and no fill is written), measures,
// transforms and copies itself, and reports the prologue procedures its text calls. An object
// whose coordinates are not all finite writes nothing.
class VectorObject {
public:
    // HitTest results.
    static constexpr int HitOutside = 0;
    static constexpr int HitEdge = 1;
    static constexpr int HitInside = 2;

    VectorObject() = default;
    virtual ~VectorObject() = default;
    VectorObject& operator=(const VectorObject&) = delete;

    // Writes PostScriptText(state) to the file when it is not empty. False when the file refused
    // the text.
    virtual bool WritePostScript(FILE* file, PsState* state) const;
    virtual String PostScriptText(PsState* state) const;
    // Extends the box by the object's extent.
    virtual void UpdateBoundingBox(FloatBBox& box) const;
    // Maps the object's points through the transform.
    virtual void Transform(PointTransform& transform);
    // ORs in the PsPrologueProcs bits of the procedures the text calls.
    virtual void CollectPrologueFlags(uint32_t& flags) const;
    // HitOutside, HitEdge or HitInside for the point.
    virtual int HitTest(float x, float y) const;
    // A new unlinked copy owned by the caller; null when memory runs out.
    virtual VectorObject* Clone() const = 0;
    // Puts `replacement` where `old` is among the children; false when `old` is not found.
    virtual bool ReplaceChild(VectorObject* old, VectorObject* replacement);

    VectorObject* NextObject = nullptr; // the next object of the owning list
    VectorList* ParentList = nullptr; // the owning list, null when free

protected:
    // Copies start unlinked.
    VectorObject(const VectorObject&) { }
};

// Clones through the copy constructor; null when memory runs out.
template <class T> VectorObject* CloneOf(const T& object)
{
    try {
        return new T(object);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
