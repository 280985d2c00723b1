/*
 * Default behaviour for vector objects: the text is empty and the other operations do nothing, so
 * a subclass overrides only what it draws.
 */
#include "vector/VectorObject.h"

bool VectorObject::WritePostScript(FILE* file, PsState* state) const
{
    const String text = PostScriptText(state);
    if (text.IsEmpty())
        return true;
    // fputs returns a non-negative value on success; empty text counts as written even when there
    // is no file.
    return file && std::fputs(text, file) >= 0;
}

String VectorObject::PostScriptText(PsState*) const
{
    return String();
}

void VectorObject::UpdateBoundingBox(FloatBBox&) const
{
}

void VectorObject::Transform(PointTransform&)
{
}

void VectorObject::CollectPrologueFlags(uint32_t&) const
{
}

int VectorObject::HitTest(float, float) const
{
    return HitOutside;
}

bool VectorObject::ReplaceChild(VectorObject*, VectorObject*)
{
    return false;
}
