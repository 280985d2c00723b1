#pragma once

#include <cstdint>

#include "vector/VectorObject.h"

// An ordered list that owns its objects, chained through their NextObject. The list operations
// run every object's operation in order with the same state, so state changes carry over.
class VectorList : public VectorObject {
public:
    VectorList() = default;
    // Deletes every object.
    ~VectorList() override;
    VectorList(const VectorList&) = delete;

    // Takes ownership of a free object and links it last; null and the list itself are ignored.
    void Append(VectorObject* object);
    // Moves every object to the end of `destination`, leaving this list empty.
    void MoveAllTo(VectorList& destination);
    // Exchanges the objects of two lists.
    void Swap(VectorList& other);
    // True when the list holds at least one object.
    bool HoldsObjects() const { return ObjectCount > 0; }

    bool WritePostScript(FILE* file, PsState* state) const override;
    String PostScriptText(PsState* state) const override;
    void UpdateBoundingBox(FloatBBox& box) const override;
    void Transform(PointTransform& transform) override;
    void CollectPrologueFlags(uint32_t& flags) const override;
    // A new plain VectorList of the objects' clones; objects without a clone are left out.
    VectorObject* Clone() const override;
    // Links `replacement` in place of `old`, which stays with the caller (neither deleted nor
    // unlinked from its own NextObject). The first object is only compared; the later ones are
    // also asked to replace among their own children.
    bool ReplaceChild(VectorObject* old, VectorObject* replacement) override;

    VectorObject* FirstObject = nullptr;
    VectorObject* LastObject = nullptr;
    int32_t ObjectCount = 0;
};
