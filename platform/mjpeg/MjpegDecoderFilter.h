#pragma once

#include "platform/dshow/TransformFilter.h"

// The MJPEG decoder filter (CLSID_MjpegDec). Input: video/MJPG with a VideoInfo or VideoInfo2
// block. Output: one RGB24 sample per frame, the input's width and height, rows bottom-up
// (positive height) and tight (width * 3 bytes, no padding). A damaged frame, or one whose size
// differs from the negotiated one, is dropped. Decoding runs on the source's streaming thread.
class MjpegDecoderFilter : public CTransformFilter {
public:
    MjpegDecoderFilter();

    HRESULT CheckInputType(const CMediaType* input) override;
    HRESULT CheckTransform(const CMediaType* input, const CMediaType* output) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT Transform(IMediaSample* input, IMediaSample* output) override;
};

// Class factory of CLSID_MjpegDec: a new decoder's interface `iid` with one reference.
HRESULT CreateMjpegDecoder(REFIID iid, void** object);
