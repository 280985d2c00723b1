#include "camera/DeviceFrame.h"

DeviceFrame TakeFrame(CameraDevice& device)
{
    DeviceFrame frame;
    IMediaSample* sample = nullptr;
    int length = 0;
    // The reference arrives with the sample: the guard adopts it before anything else can fail.
    unsigned char* bytes = device.GetFrame(&length, &sample);
    frame.sample = ComPtr<IMediaSample>::Adopt(sample);
    frame.bytes = bytes;
    frame.length = length;
    return frame;
}
