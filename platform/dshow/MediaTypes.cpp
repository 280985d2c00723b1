/*
 * Media type helpers over task memory. FreeMediaType and DeleteMediaType release what a type owns,
 * CopyMediaType deep-copies the format block and takes its own pUnk reference, and CreateMediaType
 * pairs a task allocation with CopyMediaType. The video accessors share VideoBlock, which yields
 * the format block only when the format type matches and the block is large enough. VideoColourOf
 * and SetVideoColour read and write the 3-bit range and matrix fields in a VideoInfo2 block's
 * dwControlFlags.
 */
#include "platform/dshow/DShow.h"

#include <cstring>

void FreeMediaType(AM_MEDIA_TYPE& type)
{
    CoTaskMemFree(type.pbFormat);
    // Nulling the pointer and zeroing the size makes a second FreeMediaType on the same type
    // harmless.
    type.pbFormat = nullptr;
    type.cbFormat = 0;
    if (type.pUnk) {
        type.pUnk->Release();
        type.pUnk = nullptr;
    }
}

void DeleteMediaType(AM_MEDIA_TYPE* type)
{
    if (!type)
        return;
    FreeMediaType(*type);
    CoTaskMemFree(type);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source)
{
    if (!target || !source)
        return E_POINTER;
    if (target == source)
        return S_OK;
    *target = *source;
    if (target->pUnk)
        target->pUnk->AddRef();
    if (source->cbFormat == 0 || !source->pbFormat) {
        target->cbFormat = 0;
        target->pbFormat = nullptr;
        return S_OK;
    }
    target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
    // On failure the pUnk reference is kept and the size is zeroed, so FreeMediaType on the target
    // releases exactly what it holds.
    if (!target->pbFormat) {
        target->cbFormat = 0;
        return E_OUTOFMEMORY;
    }
    std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source)
{
    if (!source)
        return nullptr;
    auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!copy)
        return nullptr;
    // After a failed copy, the raw allocation holds valid fields (a referenced pUnk and a null
    // block), so DeleteMediaType can release them.
    if (FAILED(CopyMediaType(copy, source))) {
        DeleteMediaType(copy);
        return nullptr;
    }
    return copy;
}

namespace {

constexpr unsigned ColourRangeShift = 12, ColourMatrixShift = 15;
constexpr DWORD ColourFieldMask = 0x7;

template <class Block> Block* VideoBlock(const AM_MEDIA_TYPE& type, const GUID& formatType)
{
    // Blocks shorter than the struct are refused: a VideoInfo block needs 88 bytes, so one of 87
    // gives null.
    if (type.formattype == formatType && type.pbFormat && type.cbFormat >= sizeof(Block))
        return reinterpret_cast<Block*>(type.pbFormat);
    return nullptr;
}

} // namespace

const BITMAPINFOHEADER* VideoBitmapHeader(const AM_MEDIA_TYPE& type)
{
    if (const auto* info = VideoBlock<VIDEOINFOHEADER>(type, FORMAT_VideoInfo))
        return &info->bmiHeader;
    if (const auto* info2 = VideoBlock<VIDEOINFOHEADER2>(type, FORMAT_VideoInfo2))
        return &info2->bmiHeader;
    return nullptr;
}

std::optional<VideoColourInfo> VideoColourOf(const AM_MEDIA_TYPE& type)
{
    const auto* info2 = VideoBlock<VIDEOINFOHEADER2>(type, FORMAT_VideoInfo2);
    // Example: flags 0x11080 carry the present flag, range code 1 (Full) and matrix code 2
    // (Bt601). Codes 3 to 7 pass through the cast unchanged.
    if (info2 == nullptr || !(info2->dwControlFlags & AMCONTROL_COLORINFO_PRESENT))
        return std::nullopt;
    const DWORD flags = info2->dwControlFlags;
    return VideoColourInfo {static_cast<VideoNominalRange>(flags >> ColourRangeShift & ColourFieldMask),
        static_cast<VideoTransferMatrix>(flags >> ColourMatrixShift & ColourFieldMask)};
}

bool SetVideoColour(AM_MEDIA_TYPE& type, VideoColourInfo colour)
{
    auto* info2 = VideoBlock<VIDEOINFOHEADER2>(type, FORMAT_VideoInfo2);
    if (info2 == nullptr)
        return false;
    // Both fields are cleared first so that old codes are not ORed into the new ones. Other bits
    // of dwControlFlags are kept, and each value is masked to 3 bits.
    info2->dwControlFlags &= ~(ColourFieldMask << ColourRangeShift | ColourFieldMask << ColourMatrixShift);
    info2->dwControlFlags |= AMCONTROL_COLORINFO_PRESENT
        | (static_cast<DWORD>(colour.range) & ColourFieldMask) << ColourRangeShift
        | (static_cast<DWORD>(colour.matrix) & ColourFieldMask) << ColourMatrixShift;
    return true;
}

REFERENCE_TIME* VideoAvgTimePerFrame(AM_MEDIA_TYPE& type)
{
    // The pointer points into the format block, so writing through it changes the type. It stays
    // valid only while that block lives.
    if (auto* info = VideoBlock<VIDEOINFOHEADER>(type, FORMAT_VideoInfo))
        return &info->AvgTimePerFrame;
    if (auto* info2 = VideoBlock<VIDEOINFOHEADER2>(type, FORMAT_VideoInfo2))
        return &info2->AvgTimePerFrame;
    return nullptr;
}
