/*
 * Tests the base camera device, NoCamera (the device that reports it is not working) and the
 * TakeFrame guard that holds a device's frame together with a reference to its media sample.
 * OneSampleDevice adds one sample reference on each GetFrame, so the guard tests can read the
 * count back through AddRef. The TakeFrameGuard fixture records the live media sample count before
 * each test and compares it afterwards, so a reference that a guard keeps or drops twice fails the
 * test in TearDown.
 */
#include "camera/CameraDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "camera/DeviceFrame.h"
#include "platform/dshow/BaseClasses.h"

namespace {

// A device holding one sample, handing out a reference with every GetFrame.
class OneSampleDevice : public CameraDevice {
public:
    // The sample holds bytes of storage, but only validBytes count as data; GetFrame reports this
    // shorter length, which the guard test checks as Bytes / 2.
    explicit OneSampleDevice(LONG bytes, LONG validBytes)
    {
        EXPECT_EQ(CreateMediaSample(bytes, &sample_), S_OK);
        EXPECT_EQ(sample_->SetActualDataLength(validBytes), S_OK);
    }
    // Drops the one reference that CreateMediaSample handed to this device, leaving the sample to
    // be freed once every guard has released its own.
    ~OneSampleDevice() override { sample_->Release(); }

    unsigned char* GetFrame(int* length, IMediaSample** sample) override
    {
        BYTE* bytes = nullptr;
        sample_->GetPointer(&bytes);
        // Each call gives the caller one more reference, so every frame taken must be released
        // exactly once to balance the count.
        sample_->AddRef();
        *sample = sample_;
        // A null length pointer only skips the size report; the sample and its bytes are still
        // handed out.
        if (length)
            *length = sample_->GetActualDataLength();
        return bytes;
    }

private:
    IMediaSample* sample_ = nullptr;
};

class SampleCounterCheck : public ::testing::Test {
protected:
    // The count is global, so it is compared relative to its value at the start rather than
    // checked against zero.
    void SetUp() override { liveBefore_ = LiveMediaSampleCount(); }
    void TearDown() override { EXPECT_EQ(LiveMediaSampleCount(), liveBefore_); }

private:
    int liveBefore_ = 0;
};

TEST(CameraDevice, BaseOperationsReportNothing)
{
    CameraDevice device;
    EXPECT_EQ(device.GetWidth(), 0);
    EXPECT_EQ(device.GetHeight(), 0);
    EXPECT_EQ(device.GetBitsPerPixel(), 0);
    for (int kind : {CurrentRate, HighestRate, LowestRate})
        EXPECT_EQ(device.GetFrameRate(kind), 0.0);
    EXPECT_FALSE(device.Start());
    EXPECT_STREQ(device.GetName(), "??");
    EXPECT_EQ(device.GetLastFrameTime(), 0);
    EXPECT_FALSE(device.HasDecoder());
    EXPECT_EQ(device.UseCount, 0);
    EXPECT_EQ(device.FrameCount.load(), 0);
    EXPECT_EQ(device.FormatCode, 0);
    EXPECT_EQ(device.FramePalette, nullptr);
}

TEST(CameraDevice, DestructorFreesThePalette)
{
    // A palette that outlived its device shows as a leak under the sanitizer build.
    auto device = std::make_unique<CameraDevice>();
    device->FramePalette = static_cast<uint8_t*>(std::malloc(PaletteEntries * 3));
    ASSERT_NE(device->FramePalette, nullptr);
    std::memset(device->FramePalette, 0x5A, PaletteEntries * 3);
    device.reset();
}

// The name is the prefix followed by a space and the given text; null and empty text both leave a
// trailing space, while ResetName goes back to the bare prefix with no space.
TEST(NoCamera, NamesBeginNotWorking)
{
    const struct {
        const char* name;
        std::unique_ptr<NoCamera> device;
        const char* expected;
    } cases[] = {
        {"without text", std::make_unique<NoCamera>(), "NOT WORKING!"},
        {"with text", std::make_unique<NoCamera>("Failed to instantiate camera filter"),
            "NOT WORKING! Failed to instantiate camera filter"},
        {"null text", std::make_unique<NoCamera>(nullptr), "NOT WORKING! "},
        {"empty text", std::make_unique<NoCamera>(""), "NOT WORKING! "},
        {"UTF-8 text", std::make_unique<NoCamera>("Kamera \xC4\x8D. 2"), "NOT WORKING! Kamera \xC4\x8D. 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.device->GetName(), c.expected);
        c.device->ResetName();
        EXPECT_STREQ(c.device->GetName(), "NOT WORKING!");
    }
}

TEST(NoCamera, NeverDeliversAndLeavesArgumentsUntouched)
{
    NoCamera device("dead");
    int length = 1234;
    // The marker is only compared and never used as a sample; it shows whether GetFrame wrote to
    // its output argument.
    auto* const marker = reinterpret_cast<IMediaSample*>(&length);
    IMediaSample* sample = marker;
    EXPECT_EQ(device.GetFrame(&length, &sample), nullptr);
    EXPECT_EQ(length, 1234);
    EXPECT_EQ(sample, marker);
    EXPECT_FALSE(device.Start());
    EXPECT_EQ(device.GetWidth(), 0);
    EXPECT_EQ(device.GetHeight(), 0);

    // Calling through a base reference checks that the overrides are reached by virtual dispatch.
    CameraDevice& asBase = device;
    EXPECT_STREQ(asBase.GetName(), "NOT WORKING! dead");
    EXPECT_EQ(asBase.GetFrame(&length, &sample), nullptr);
    EXPECT_EQ(sample, marker);
}

using TakeFrameGuard = SampleCounterCheck;

TEST_F(TakeFrameGuard, WithoutFrameGivesEmptyGuard)
{
    NoCamera device;
    const DeviceFrame frame = TakeFrame(device);
    EXPECT_EQ(frame.bytes, nullptr);
    EXPECT_EQ(frame.length, 0);
    EXPECT_FALSE(frame.sample);
}

TEST_F(TakeFrameGuard, ReleasesItsReferenceOnEveryPath)
{
    constexpr LONG Bytes = 64;
    OneSampleDevice device(Bytes, Bytes / 2);
    {
        const DeviceFrame first = TakeFrame(device);
        const DeviceFrame second = TakeFrame(device);
        ASSERT_NE(first.bytes, nullptr);
        EXPECT_EQ(first.bytes, second.bytes);
        EXPECT_EQ(first.length, Bytes / 2);
        // The device's reference, two guards' and this call's own.
        EXPECT_EQ(first.sample->AddRef(), 4u);
        first.sample->Release();
    }
    // The guard is left by unwinding from an exception and must still release its reference.
    EXPECT_THROW(
        {
            const DeviceFrame frame = TakeFrame(device);
            throw std::runtime_error("pump step failed");
        },
        std::runtime_error);
    // One device reference, this guard's and this AddRef make 3; any reference left behind by the
    // guards above would raise the count.
    const DeviceFrame last = TakeFrame(device);
    EXPECT_EQ(last.sample->AddRef(), 3u) << "a guard kept a reference";
    last.sample->Release();
}

} // namespace
