/*
 * Manages a media type that owns its format block. Every copy goes through Set, which frees the
 * old contents and deep-copies through CopyMediaType, and the destructor frees them. A cleared
 * type has fixed-size samples of size 1 and no format.
 */
#include "platform/dshow/BaseClasses.h"

#include <cstring>

namespace {

void ClearFields(AM_MEDIA_TYPE& type)
{
    type = AM_MEDIA_TYPE {};
    type.bFixedSizeSamples = 1;
    type.lSampleSize = 1;
}

} // namespace

// The other constructors delegate here, so Set starts from zeroed fields with nothing to free.
CMediaType::CMediaType()
    : AM_MEDIA_TYPE {}
{
    ClearFields(*this);
}

CMediaType::CMediaType(const GUID* majorType)
    : CMediaType()
{
    majortype = *majorType;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& type)
    : CMediaType()
{
    Set(type);
}

CMediaType::CMediaType(const CMediaType& type)
    : CMediaType()
{
    Set(type);
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& type)
{
    Set(type);
    return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& type)
{
    Set(type);
    return *this;
}

CMediaType::~CMediaType()
{
    FreeMediaType(*this);
}

// The self check matters: freeing first would destroy the source before the copy.
HRESULT CMediaType::Set(const AM_MEDIA_TYPE& type)
{
    if (&type == this)
        return S_OK;
    FreeMediaType(*this);
    return CopyMediaType(this, &type);
}

// The sample size fields take no part in equality.
bool CMediaType::operator==(const CMediaType& other) const
{
    return majortype == other.majortype && subtype == other.subtype && formattype == other.formattype
        && cbFormat == other.cbFormat
        && (cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0);
}

void CMediaType::SetSampleSize(ULONG size)
{
    lSampleSize = size;
    bFixedSizeSamples = size != 0;
}

// On allocation failure the old format block is kept. format must hold at least length bytes.
bool CMediaType::SetFormat(const BYTE* format, ULONG length)
{
    BYTE* block = AllocFormatBuffer(length);
    if (!block)
        return false;
    std::memcpy(block, format, length);
    return true;
}

// The old block is freed only after the new one is allocated, so a failure leaves the type
// unchanged.
BYTE* CMediaType::AllocFormatBuffer(ULONG length)
{
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block)
        return nullptr;
    std::memset(block, 0, length);
    CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = length;
    return block;
}

void CMediaType::ResetFormatBuffer()
{
    CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

void CMediaType::InitMediaType()
{
    FreeMediaType(*this);
    ClearFields(*this);
}

bool CMediaType::IsPartiallySpecified() const
{
    return majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL;
}

// Null GUIDs in partial act as wildcards, and its format block counts only when formattype is set.
// For example, a partial with only subtype set matches any type with that subtype.
bool CMediaType::MatchesPartial(const CMediaType* partial) const
{
    if (partial->majortype != GUID_NULL && partial->majortype != majortype)
        return false;
    if (partial->subtype != GUID_NULL && partial->subtype != subtype)
        return false;
    if (partial->formattype == GUID_NULL)
        return true;
    return partial->formattype == formattype && partial->cbFormat == cbFormat
        && (cbFormat == 0 || std::memcmp(partial->pbFormat, pbFormat, cbFormat) == 0);
}
