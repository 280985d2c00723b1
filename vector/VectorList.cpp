/*
 * A singly linked list that owns its vector objects and is itself a vector object, so lists can
 * nest inside paths and images. Append and MoveAllTo keep FirstObject, LastObject, ObjectCount and
 * each moved object's ParentList in step. The virtual operations forward to each object in link
 * order with the same state, and Clone and ReplaceChild walk the chain the same way.
 */
#include "vector/VectorList.h"

#include <utility>

VectorList::~VectorList()
{
    VectorObject* object = FirstObject;
    while (object) {
        // The link is read before the delete, because the object's memory is gone afterwards.
        VectorObject* next = object->NextObject;
        delete object;
        object = next;
    }
    FirstObject = LastObject = nullptr;
    ObjectCount = 0;
}

void VectorList::Append(VectorObject* object)
{
    if (!object || object == this)
        return;
    // A stale link would chain this list into objects it does not own.
    object->NextObject = nullptr;
    object->ParentList = this;
    if (LastObject)
        LastObject->NextObject = object;
    else
        FirstObject = object;
    LastObject = object;
    ++ObjectCount;
}

void VectorList::MoveAllTo(VectorList& destination)
{
    // A move onto itself is skipped: splicing a list onto its own end would make the chain loop
    // back on itself.
    if (!FirstObject || ObjectCount == 0 || &destination == this)
        return;
    // Every object is reparented before the two chains are joined.
    for (VectorObject* object = FirstObject; object; object = object->NextObject)
        object->ParentList = &destination;
    if (destination.LastObject)
        destination.LastObject->NextObject = FirstObject;
    else
        destination.FirstObject = FirstObject;
    destination.LastObject = LastObject;
    destination.ObjectCount += ObjectCount;
    // The objects now belong to destination; clearing the source keeps its destructor from
    // deleting them a second time.
    FirstObject = LastObject = nullptr;
    ObjectCount = 0;
}

void VectorList::Swap(VectorList& other)
{
    std::swap(FirstObject, other.FirstObject);
    std::swap(LastObject, other.LastObject);
    std::swap(ObjectCount, other.ObjectCount);
}

bool VectorList::WritePostScript(FILE* file, PsState* state) const
{
    if (!file)
        return true;
    bool written = true;
    for (const VectorObject* object = FirstObject; object; object = object->NextObject)
        written = object->WritePostScript(file, state) && written;
    return written;
}

String VectorList::PostScriptText(PsState* state) const
{
    String text;
    for (const VectorObject* object = FirstObject; object; object = object->NextObject)
        text += object->PostScriptText(state);
    return text;
}

void VectorList::UpdateBoundingBox(FloatBBox& box) const
{
    for (const VectorObject* object = FirstObject; object; object = object->NextObject)
        object->UpdateBoundingBox(box);
}

void VectorList::Transform(PointTransform& transform)
{
    for (VectorObject* object = FirstObject; object; object = object->NextObject)
        object->Transform(transform);
}

void VectorList::CollectPrologueFlags(uint32_t& flags) const
{
    for (const VectorObject* object = FirstObject; object; object = object->NextObject)
        object->CollectPrologueFlags(flags);
}

VectorObject* VectorList::Clone() const
{
    VectorList* copy = new (std::nothrow) VectorList;
    if (!copy)
        return nullptr;
    for (const VectorObject* object = FirstObject; object; object = object->NextObject) {
        VectorObject* clone = object->Clone();
        // Append also drops null clones, so an object that fails to clone is simply left out of
        // the copy.
        if (clone != copy)
            copy->Append(clone);
    }
    return copy;
}

bool VectorList::ReplaceChild(VectorObject* old, VectorObject* replacement)
{
    if (!old || !replacement || old == replacement || !FirstObject)
        return false;
    if (old == FirstObject) {
        // The replacement takes over old's successor, while old keeps its own NextObject.
        replacement->NextObject = old->NextObject;
        FirstObject = replacement;
        if (LastObject == old)
            LastObject = replacement;
        return true;
    }
    for (VectorObject* previous = FirstObject; previous->NextObject; previous = previous->NextObject) {
        VectorObject* object = previous->NextObject;
        if (object == old) {
            previous->NextObject = replacement;
            replacement->NextObject = old->NextObject;
            if (LastObject == old)
                LastObject = replacement;
            return true;
        }
        // Nested lists and paths are searched before moving on, so the first match in a
        // depth-first walk wins.
        if (object->ReplaceChild(old, replacement))
            return true;
    }
    return false;
}
