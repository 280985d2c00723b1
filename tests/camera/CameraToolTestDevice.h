#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "camera/WinAPIException.h"
#include "support/SampleHoldingCamera.h"

// A camera whose frames the test hands in.
class ScriptedCamera : public SampleHoldingCamera {
public:
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    bool throwInGetWidth = false; // a device failing after it handed out a frame

    int GetWidth() const override
    {
        if (throwInGetWidth)
            throw WinAPIException(E_FAIL, "device lost");
        return width;
    }
    int GetHeight() const override { return height; }
    int GetBitsPerPixel() const override { return bitsPerPixel; }

    // A new sample with these bytes becomes the newest frame; `validBytes` below the size states
    // a shorter data length.
    void Deliver(const std::vector<uint8_t>& bytes, LONG validBytes = -1)
    {
        ComPtr<IMediaSample> sample;
        ASSERT_EQ(CreateMediaSample(static_cast<LONG>(bytes.size()), sample.Put()), S_OK);
        BYTE* buffer = nullptr;
        ASSERT_EQ(sample->GetPointer(&buffer), S_OK);
        if (!bytes.empty())
            std::memcpy(buffer, bytes.data(), bytes.size());
        ASSERT_EQ(
            sample->SetActualDataLength(validBytes < 0 ? static_cast<LONG>(bytes.size()) : validBytes), S_OK);
        newest_ = std::move(sample);
    }

    bool HoldsFrame() const { return static_cast<bool>(held_); }
    // References on the held sample besides the device's own ones.
    ULONG ForeignReferences() const
    {
        const ULONG count = held_->AddRef() - 1;
        held_->Release();
        return count - (held_.Get() == newest_.Get() ? 2 : 1);
    }
};
