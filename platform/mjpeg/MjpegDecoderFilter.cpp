/*
 * Implements the DirectShow transform that turns MJPG video into RGB24 frames. Every step works
 * the frame size out again from the input type through MjpegFrameSize. CheckInputType and
 * CheckTransform accept types against it, and GetMediaType builds the single RGB24 output type
 * from the connected input pin's type. Transform decodes each sample with DecodeMjpegFrame
 * straight into the output sample. The input pin must be connected before GetMediaType or
 * Transform have a size to work with.
 */
#include "platform/mjpeg/MjpegDecoderFilter.h"

#include <cstdlib>
#include <limits>

#include "platform/mjpeg/MjpegDecode.h"

namespace {

constexpr WORD Rgb24Bits = 24;
constexpr DWORD BiRgb = 0; // uncompressed
constexpr int BgrBytesPerPixel = 3;

// The frame size of an MJPG input type, or false when the type is not one or is unusable.
bool MjpegFrameSize(const CMediaType& type, int& width, int& height)
{
    if (*type.Type() != MEDIATYPE_Video || *type.Subtype() != MEDIASUBTYPE_MJPG)
        return false;
    const BITMAPINFOHEADER* header = VideoBitmapHeader(type);
    // LONG's minimum is refused because std::abs of it overflows. A negative height (rows top
    // first) is accepted and its absolute value used.
    if (header == nullptr || header->biWidth <= 0 || header->biHeight == 0
        || header->biHeight == std::numeric_limits<LONG>::min())
        return false;
    width = header->biWidth;
    height = std::abs(header->biHeight);
    // Limiting width * height * 3 to LONG keeps the products in GetMediaType and Transform in
    // range; 1280 x 720 gives 2,764,800 bytes.
    const int64_t bytes = int64_t {width} * height * BgrBytesPerPixel;
    return bytes <= std::numeric_limits<LONG>::max();
}

} // namespace

MjpegDecoderFilter::MjpegDecoderFilter()
    : CTransformFilter("MJPEG decoder", nullptr, CLSID_MjpegDec)
{
}

HRESULT MjpegDecoderFilter::CheckInputType(const CMediaType* input)
{
    int width = 0, height = 0;
    if (input == nullptr)
        return E_POINTER;
    return MjpegFrameSize(*input, width, height) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT MjpegDecoderFilter::CheckTransform(const CMediaType* input, const CMediaType* output)
{
    int width = 0, height = 0;
    if (input == nullptr || output == nullptr)
        return E_POINTER;
    if (!MjpegFrameSize(*input, width, height))
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (*output->Type() != MEDIATYPE_Video || *output->Subtype() != MEDIASUBTYPE_RGB24)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER* header = VideoBitmapHeader(*output);
    // The output height must equal the positive input height, so only bottom-up output is accepted
    // even when the input height was negative.
    if (header == nullptr || header->biWidth != width || header->biHeight != height
        || header->biBitCount != Rgb24Bits || header->biCompression != BiRgb)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT MjpegDecoderFilter::GetMediaType(int position, CMediaType* type)
{
    if (type == nullptr)
        return E_POINTER;
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    const CMediaType& input = InputPin()->CurrentMediaType();
    int width = 0, height = 0;
    // The output type is derived from the connected input type, so before connection there is
    // nothing to offer.
    if (!MjpegFrameSize(input, width, height))
        return VFW_E_NOT_CONNECTED;
    const ULONG imageBytes = static_cast<ULONG>(width) * static_cast<ULONG>(height) * BgrBytesPerPixel;

    type->InitMediaType();
    type->SetType(&MEDIATYPE_Video);
    type->SetSubtype(&MEDIASUBTYPE_RGB24);
    type->SetFormatType(&FORMAT_VideoInfo);
    type->SetTemporalCompression(FALSE);
    type->SetSampleSize(imageBytes);
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (info == nullptr)
        return E_OUTOFMEMORY;
    AM_MEDIA_TYPE inputCopy = input; // for the frame time; shares the block, changes nothing
    // The input's frame time is carried over when its format block has one.
    if (const REFERENCE_TIME* frameTime = VideoAvgTimePerFrame(inputCopy))
        info->AvgTimePerFrame = *frameTime;
    info->rcSource = {0, 0, width, height};
    info->rcTarget = info->rcSource;
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = Rgb24Bits;
    info->bmiHeader.biCompression = BiRgb;
    info->bmiHeader.biSizeImage = imageBytes;
    return S_OK;
}

HRESULT MjpegDecoderFilter::Transform(IMediaSample* input, IMediaSample* output)
{
    int width = 0, height = 0;
    if (!MjpegFrameSize(InputPin()->CurrentMediaType(), width, height))
        return S_FALSE;
    BYTE* compressed = nullptr;
    BYTE* picture = nullptr;
    const LONG length = input->GetActualDataLength();
    const LONG pictureBytes = width * height * BgrBytesPerPixel;
    // An output buffer smaller than the tight RGB24 picture is refused before decoding, since
    // DecodeMjpegFrame writes width * height * 3 bytes.
    if (FAILED(input->GetPointer(&compressed)) || FAILED(output->GetPointer(&picture)) || length <= 0
        || output->GetSize() < pictureBytes)
        return S_FALSE;
    if (!DecodeMjpegFrame(compressed, static_cast<size_t>(length), width, height, picture))
        return S_FALSE;
    output->SetActualDataLength(pictureBytes);
    return S_OK;
}

HRESULT CreateMjpegDecoder(REFIID iid, void** object)
{
    return CreateUnknownObject<MjpegDecoderFilter>(iid, object);
}
