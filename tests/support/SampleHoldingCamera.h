#pragma once

#include "camera/CameraDevice.h"
#include "platform/dshow/BaseClasses.h"

// A camera device as the capture layer's is seen by its users: it keeps a reference to the newest
// sample and one to the held frame, from GetFrame until ReleaseFrame, and gives the caller one
// more reference with every GetFrame. Derived devices put their frames into newest_.
class SampleHoldingCamera : public CameraDevice {
public:
    unsigned char* GetFrame(int* length, IMediaSample** sample) override
    {
        if (!held_)
            held_ = newest_;
        *sample = nullptr;
        if (length)
            *length = 0;
        if (!held_)
            return nullptr;
        BYTE* bytes = nullptr;
        held_->GetPointer(&bytes);
        held_->AddRef();
        *sample = held_.Get();
        if (length)
            *length = held_->GetActualDataLength();
        return bytes;
    }
    void ReleaseFrame() override { held_.Reset(); }

protected:
    ComPtr<IMediaSample> newest_;
    ComPtr<IMediaSample> held_;
};
