/*
 * Tests CameraTool, the component that looks for a ball in camera frames, and CamRtExec, which
 * holds two such tools. The fixture connects a tool to a ScriptedCamera. It renders synthetic
 * scenes, encodes them in a chosen raw layout, and sets the camera's width, height, bit depth and
 * format to match before handing the bytes in. Each test then runs Execute or SearchBall and
 * checks the normalised X/Y outputs, the no-ball marker, and that no media sample reference is
 * left behind. The CamRtExec tests check its defaults, its timer, ReleaseCamera1, and that
 * destroying it never calls into the devices.
 */
#include "camera/CameraTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "camera/MediaSubtypes.h"
#include "platform/synthetic/SyntheticCamera.h"
#include "platform/synthetic/SyntheticEncoders.h"
#include "platform/synthetic/SyntheticScene.h"
#include "CameraToolTestDevice.h"

namespace {

constexpr int FrameWidth = 640;
constexpr int FrameHeight = 480;
constexpr double PixelTolerance = 2.0;
// Bit pattern the tool writes to X and Y when it has no ball. It is a NaN, and NaN never compares
// equal to anything, so tests compare raw bits instead of values.
constexpr uint64_t AllOnesNaN = 0x7FFF'FFFF'FFFF'FFFF;

// bit_cast to uint64_t makes only this exact NaN count as "no ball"; any other NaN or number
// returns false.
bool IsNoBall(const Point& point)
{
    return std::bit_cast<uint64_t>(point.Get()) == AllOnesNaN;
}

// Every test ends with no media sample alive: the tool never keeps a reference.
class CameraToolWithCamera : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The camera is created before the tool is pointed at it, and search is switched on so
        // Execute actually takes frames.
        camera = std::make_unique<ScriptedCamera>();
        tool.Device = camera.get();
        tool.SearchEnabled = true;
    }
    void TearDown() override
    {
        // Device is cleared before the camera is destroyed, so the tool never holds a pointer to a
        // freed camera. Only then is the live-sample count checked.
        tool.Device = nullptr;
        camera.reset();
        EXPECT_EQ(LiveMediaSampleCount(), 0);
    }

    // The synthetic scene of frame `index` in `subtype`'s layout as the newest frame.
    void DeliverScene(const GUID& subtype, uint64_t index, bool topDown = false, bool mirrored = false)
    {
        DeliverPicture(subtype, scene.Render(index), topDown, mirrored);
    }
    void DeliverPicture(const GUID& subtype, RgbPicture picture, bool topDown, bool mirrored)
    {
        const std::optional<RawLayout> layout = LayoutOfSubtype(subtype);
        ASSERT_TRUE(layout);
        // Mirroring works in two passes. Reversing a row turns R0 G0 B0 R1 G1 B1 into B1 G1 R1 B0
        // G0 R0, and reversing each 3-byte pixel then gives R1 G1 B1 R0 G0 B0.
        if (mirrored)
            for (int y = 0; y < picture.height; ++y) {
                auto row = picture.rgb.begin() + static_cast<std::ptrdiff_t>(y) * picture.width * 3;
                std::reverse(row, row + picture.width * 3);
                for (auto pixel = row; pixel != row + picture.width * 3; pixel += 3)
                    std::reverse(pixel, pixel + 3); // reversing the row turned R, G, B around
            }
        // Only the RGB layouts listed in IsBottomUpCapable take a signed height. The YUV layouts
        // keep a positive height even when encoded top-down.
        const bool rgb = IsBottomUpCapable(*layout);
        const std::vector<uint8_t> bytes
            = EncodePicture(*layout, picture, topDown ? RowOrder::TopDown : RowOrder::BottomUp);
        ASSERT_FALSE(bytes.empty());
        // A negative width tells the tool that the frame is mirrored, e.g. -640 for a
        // 640-pixel-wide frame.
        camera->width = mirrored ? -FrameWidth : FrameWidth;
        // As in bitmap headers, a negative height marks an RGB frame stored top-down; a positive
        // height means bottom-up.
        camera->height = topDown && rgb ? -FrameHeight : FrameHeight;
        camera->bitsPerPixel = LayoutBitsPerPixel(*layout);
        camera->FormatCode = VideoFormatCodeFromSubtype(&subtype);
        // The planar chroma order follows the subtype, so layouts that store the V plane first are
        // read correctly.
        camera->PlanarChroma = SubtypeStoresVFirst(&subtype) ? ChromaOrder::VFirst : ChromaOrder::UFirst;
        // An 8-bit RGB frame needs a palette. It is built only once per camera. Each 4-byte entry
        // from Rgb8Palette has its first three bytes copied in reverse order into a 3-byte entry.
        if (*layout == RawLayout::Rgb8 && !camera->FramePalette) {
            const auto quads = Rgb8Palette();
            camera->FramePalette = static_cast<uint8_t*>(std::malloc(PaletteEntries * 3));
            ASSERT_NE(camera->FramePalette, nullptr);
            for (int k = 0; k < PaletteEntries; ++k)
                for (int c = 0; c < 3; ++c)
                    camera->FramePalette[3 * k + c] = quads[4 * k + 2 - c];
        }
        // The camera's format fields are set before delivery, so the tool reads a matching format
        // when it takes this sample.
        camera->Deliver(bytes);
    }

    // Lists the RGB layouts, for which the sign of the height gives the row order.
    static bool IsBottomUpCapable(RawLayout layout)
    {
        const RawLayout rgb[] = {RawLayout::Rgb24, RawLayout::Rgb32, RawLayout::Argb32, RawLayout::Rgb565,
            RawLayout::Rgb555, RawLayout::Rgb8};
        return std::find(std::begin(rgb), std::end(rgb), layout) != std::end(rgb);
    }

    std::unique_ptr<ScriptedCamera> camera;
    CameraTool tool;
    // A scene seeded with default settings, so the same frame index always renders the same ball
    // position.
    SyntheticScene scene {FrameWidth, FrameHeight, SceneSettings {}};
};

TEST(CameraTool, StartsWithoutBallAndExposesItsPoints)
{
    CameraTool tool;
    // Defaults of a new tool: threshold 220, no device, search off, no previous find, last centre
    // at (120, 120).
    EXPECT_EQ(tool.Threshold, 220);
    EXPECT_EQ(tool.Device, nullptr);
    EXPECT_FALSE(tool.SearchEnabled);
    EXPECT_FALSE(tool.FoundLast);
    EXPECT_EQ(tool.LastCentreX, 120);
    EXPECT_EQ(tool.LastCentreY, 120);
    EXPECT_TRUE(IsNoBall(tool.X));
    EXPECT_TRUE(IsNoBall(tool.Y));

    // GetPoint maps index 0 to X, 1 to Y and 2 to ThresholdPoint. Index 3 and negative indices
    // give null.
    const struct {
        int index;
        const Point* expected;
    } points[] = {{0, &tool.X}, {1, &tool.Y}, {2, &tool.ThresholdPoint}, {3, nullptr}, {-1, nullptr}};
    for (const auto& p : points) {
        SCOPED_TRACE(p.index);
        EXPECT_EQ(tool.GetPoint(p.index), p.expected);
    }
    // The base driver exposes no points at all.
    AdDriver base;
    EXPECT_EQ(base.GetPoint(0), nullptr);
}

TEST(CameraTool, ThresholdPointStoresDefinedBytes)
{
    // Expected bytes after setting the threshold point. In-range values truncate (219.99 gives
    // 219, 255.9 gives 255) and 300 wraps to 44 (300 - 256). Negative values, 256, NaN, ±1e12 and
    // infinities all store 0.
    const struct {
        double value;
        uint8_t stored;
    } cases[] = {
        {-3.0, 0},
        {300.0, 44},
        {219.99, 219},
        {255.9, 255},
        {256.0, 0},
        {std::nan(""), 0},
        {1e12, 0},
        {-1e12, 0},
        {std::numeric_limits<double>::infinity(), 0},
        {-std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        CameraTool tool;
        Point* threshold = tool.GetPoint(2);
        threshold->Set(c.value);
        EXPECT_EQ(tool.Threshold, c.stored);
        // Reading the point back returns the stored byte, not the value that was set.
        EXPECT_EQ(threshold->Get(), static_cast<double>(c.stored));
    }
}

TEST(CameraTool, ExecuteWithoutDeviceLeavesTheOutputs)
{
    CameraTool tool;
    tool.SearchEnabled = true;
    tool.X.Set(0.25);
    tool.Y.Set(-0.5);
    // Without a device, Execute reports ExecuteNoDevice and leaves X and Y exactly as they were.
    EXPECT_EQ(tool.Execute(), ExecuteNoDevice);
    EXPECT_EQ(tool.X.Get(), 0.25);
    EXPECT_EQ(tool.Y.Get(), -0.5);
}

TEST_F(CameraToolWithCamera, SearchSwitchedOffGivesNoBall)
{
    DeliverScene(MEDIASUBTYPE_YUY2, 0);
    tool.SearchEnabled = false;
    // X is set first to show that Execute overwrites it with the no-ball marker even though search
    // is off.
    tool.X.Set(0.25);
    EXPECT_EQ(tool.Execute(), ExecuteDone);
    EXPECT_TRUE(IsNoBall(tool.X));
    EXPECT_TRUE(IsNoBall(tool.Y));
    EXPECT_FALSE(camera->HoldsFrame()) << "no frame is taken while the search is off";
}

TEST_F(CameraToolWithCamera, FindsTheSceneBallInEveryLayout)
{
    const struct {
        const char* name;
        GUID subtype;
        bool topDown;
        bool mirrored;
    } views[] = {
        {"RGB24 bottom-up", MEDIASUBTYPE_RGB24, false, false},
        {"RGB24 top-down", MEDIASUBTYPE_RGB24, true, false},
        {"RGB24 mirrored", MEDIASUBTYPE_RGB24, false, true},
        {"RGB32 bottom-up", MEDIASUBTYPE_RGB32, false, false},
        {"ARGB32 top-down", MEDIASUBTYPE_ARGB32, true, false},
        {"RGB565 bottom-up", MEDIASUBTYPE_RGB565, false, false},
        {"RGB565 top-down", MEDIASUBTYPE_RGB565, true, false},
        {"RGB555 bottom-up", MEDIASUBTYPE_RGB555, false, false},
        {"RGB8 bottom-up", MEDIASUBTYPE_RGB8, false, false},
        {"RGB8 top-down", MEDIASUBTYPE_RGB8, true, false},
        {"YUY2", MEDIASUBTYPE_YUY2, false, false},
        {"YUY2 mirrored", MEDIASUBTYPE_YUY2, false, true},
        {"UYVY", MEDIASUBTYPE_UYVY, false, false},
        {"YVYU", MEDIASUBTYPE_YVYU, false, false},
        {"I420", MEDIASUBTYPE_I420, false, false},
        {"YV12", MEDIASUBTYPE_YV12, false, false},
        {"NV12", MEDIASUBTYPE_NV12, false, false},
        {"AYUV", MEDIASUBTYPE_AYUV, false, false},
        {"v210", FourCCGuid("v210"), false, false},
        {"r210", FourCCGuid("r210"), false, false},
        {"A2R10G10B10", MEDIASUBTYPE_A2R10G10B10, false, false},
        {"A2B10G10R10", MEDIASUBTYPE_A2B10G10R10, false, false},
        {"BR16", FourCCGuid("BR16"), false, false},
        {"RB16", FourCCGuid("RB16"), false, false},
        {"AB16", FourCCGuid("AB16"), false, false},
        {"AR16", FourCCGuid("AR16"), false, false},
        {"Y800", MEDIASUBTYPE_Y800, false, false},
    };
    // A first find, two tracked frames (the second searched near the prediction first), and a
    // jump past bounces off the edges, where a flipped or mirrored view would be far off.
    const uint64_t frames[] = {0, 1, 2, 150};
    // Each frame is rendered once and reused for every layout, so all views see identical
    // pictures.
    std::vector<RgbPicture> pictures;
    for (uint64_t n : frames)
        pictures.push_back(scene.Render(n));
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        // A fresh tool for each view keeps tracking state (last centre, last find) from carrying
        // over between layouts.
        CameraTool fresh;
        fresh.Device = camera.get();
        fresh.SearchEnabled = true;
        for (size_t i = 0; i < std::size(frames); ++i) {
            SCOPED_TRACE("frame " + std::to_string(frames[i]));
            // Drops the frame held from the previous Execute so the newly delivered sample is the
            // one taken.
            camera->ReleaseFrame();
            DeliverPicture(v.subtype, pictures[i], v.topDown, v.mirrored);
            ASSERT_EQ(fresh.Execute(), ExecuteDone);
            const BallPosition ball = scene.BallCentre(frames[i]);
            // Pixel to output mapping: X = 2x/640 - 1 and Y = 1 - 2y/480. A ball at (480, 120)
            // gives X 0.5 and Y 0.5. A 2-pixel tolerance is 4/640 = 0.00625 in X.
            EXPECT_NEAR(fresh.X.Get(), 2.0 * ball.x / FrameWidth - 1.0, 2 * PixelTolerance / FrameWidth);
            EXPECT_NEAR(fresh.Y.Get(), -2.0 * ball.y / FrameHeight + 1.0, 2 * PixelTolerance / FrameHeight);
            EXPECT_TRUE(camera->HoldsFrame()) << "the frame stays held for the preview";
            EXPECT_EQ(camera->ForeignReferences(), 0u);
        }
    }
}

TEST_F(CameraToolWithCamera, UnusableFramesGiveNoBall)
{
    // A full 640×480 YUY2 frame at 2 bytes per pixel (614,400 bytes), filled with 0x80.
    const std::vector<uint8_t> yuy2Frame(static_cast<size_t>(FrameWidth) * FrameHeight * 2, 0x80);
    const struct {
        const char* name;
        int width, height, bitsPerPixel;
        std::vector<uint8_t> bytes;
        LONG validBytes; // -1: all
        bool deliver;
    } cases[] = {
        {"no frame yet", FrameWidth, FrameHeight, 16, {}, -1, false},
        {"empty sample", FrameWidth, FrameHeight, 16, {}, -1, true},
        {"one byte short", FrameWidth, FrameHeight, 16, yuy2Frame, static_cast<LONG>(yuy2Frame.size()) - 1,
            true},
        {"short for a mirrored mode", -FrameWidth, FrameHeight, 16, yuy2Frame, 1000, true},
        {"zero width", 0, FrameHeight, 16, yuy2Frame, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Releases any frame held from the previous case so each case starts without one.
        camera->ReleaseFrame();
        camera->width = c.width;
        camera->height = c.height;
        camera->bitsPerPixel = c.bitsPerPixel;
        camera->FormatCode = VideoFormatYuyv;
        if (c.deliver)
            camera->Deliver(c.bytes, c.validBytes);
        // X is preset so the test can see Execute replace it with the no-ball marker.
        tool.X.Set(0.5);
        int x = 0;
        int y = 0;
        // Every case must fail the search with BallNoFrame: no sample, an empty one, one byte
        // short, too short for the width, or zero width.
        EXPECT_EQ(tool.SearchBall(&x, &y), BallNoFrame);
        EXPECT_EQ(tool.Execute(), ExecuteDone);
        EXPECT_TRUE(IsNoBall(tool.X));
        EXPECT_TRUE(IsNoBall(tool.Y));
        // A frame may or may not be held depending on the case. When one is, the tool must have
        // dropped its own references to it.
        if (camera->HoldsFrame()) {
            EXPECT_EQ(camera->ForeignReferences(), 0u);
        }
    }
}

TEST_F(CameraToolWithCamera, FailureAfterTakingTheFrameReleasesTheSample)
{
    DeliverScene(MEDIASUBTYPE_YUY2, 0);
    ASSERT_EQ(tool.Execute(), ExecuteDone);
    ASSERT_FALSE(IsNoBall(tool.X));
    // Makes the device throw only after the tool has already taken a frame.
    camera->throwInGetWidth = true;
    // The exception becomes ExecuteFailed, the outputs are reset to no-ball, and the sample the
    // tool took must already be released.
    EXPECT_EQ(tool.Execute(), ExecuteFailed);
    EXPECT_TRUE(IsNoBall(tool.X));
    EXPECT_TRUE(IsNoBall(tool.Y));
    ASSERT_TRUE(camera->HoldsFrame());
    EXPECT_EQ(camera->ForeignReferences(), 0u);
}

TEST(CamRtExec, StartsClearedWithTwoDefaultTools)
{
    CamRtExec context;
    EXPECT_EQ(context.TimerId, 0u);
    EXPECT_FALSE(context.Busy);
    EXPECT_EQ(context.ResultX, nullptr);
    EXPECT_EQ(context.ResultY, nullptr);
    EXPECT_EQ(context.ThresholdRef, nullptr);
    EXPECT_EQ(context.MarkerX.Get(), 0.0);
    EXPECT_EQ(context.MarkerY.Get(), 0.0);
    for (const CameraTool* tool : {&context.Tool1, &context.Tool2}) {
        EXPECT_EQ(tool->Threshold, DefaultThreshold);
        EXPECT_EQ(tool->Device, nullptr);
    }
    // Each OnTimer call adds Period to ElapsedMs, so two ticks at 10 give 20.
    context.Period = 10;
    context.OnTimer();
    context.OnTimer();
    EXPECT_EQ(context.ElapsedMs, 20);
}

TEST(CamRtExec, ReleaseCamera1ClearsOnlyWithADevice)
{
    NoCamera first;
    NoCamera second;
    DoublePoint marker;
    // Runs once without a Tool1 device and once with one, to show the clearing depends on it.
    for (bool withDevice : {false, true}) {
        SCOPED_TRACE(withDevice ? "camera 1 set" : "camera 1 unset");
        CamRtExec context;
        context.ResultX = &marker;
        context.ResultY = &marker;
        context.ThresholdRef = &context.Tool1.ThresholdPoint;
        context.Tool1.Device = withDevice ? &first : nullptr;
        context.Tool2.Device = &second;
        // With a Tool1 device, this clears ResultX, ResultY, ThresholdRef and Tool1.Device.
        // Without one, only Tool1.Device ends up null. Tool2 is never changed.
        context.ReleaseCamera1();
        const Point* expected = withDevice ? nullptr : &marker;
        EXPECT_EQ(context.ResultX, expected);
        EXPECT_EQ(context.ResultY, expected);
        EXPECT_EQ(context.ThresholdRef, withDevice ? nullptr : &context.Tool1.ThresholdPoint);
        EXPECT_EQ(context.Tool1.Device, nullptr);
        EXPECT_EQ(context.Tool2.Device, &second);
    }
}

// A device that counts every call made on it.
class CallCountingCamera final : public CameraDevice {
public:
    int GetWidth() const override { return Count(0); }
    int GetHeight() const override { return Count(0); }
    int GetBitsPerPixel() const override { return Count(0); }
    double GetFrameRate(int) const override { return Count(0.0); }
    bool Start() override { return Count(false); }
    void Stop(bool) override { Count(); }
    const char* GetName() const override { return Count("counting"); }
    unsigned char* GetFrame(int*, IMediaSample**) override { return Count(nullptr); }
    void ReleaseFrame() override { Count(); }
    void SelectVideoMode() override { Count(); }
    void ShowProperties(HWND) override { Count(); }
    void SetVideoMode(int, int, int, double) override { Count(); }
    int GetLastFrameTime() const override { return Count(0); }
    void SetFrameNotice(std::function<void()>) override { Count(); }
    bool HasDecoder() const override { return Count(false); }

    int Calls() const { return calls_; }

private:
    // Bumps the counter and returns its argument unchanged, so every override, const or not, can
    // count in one line.
    template <typename T = int> T Count(T result = {}) const
    {
        ++calls_;
        return result;
    }

    // Declared mutable so that the const overrides can count too.
    mutable int calls_ = 0;
};

TEST(CamRtExec, DestructionNeverTouchesTheDevices)
{
    // At exit the driver has already deleted the devices the tools still point at. A device kept
    // alive tells of any call; one really deleted lets the sanitizers catch any other access.
    CallCountingCamera kept;
    // UseCount must still be 2 afterwards, so destruction must not change the device's use count
    // either.
    kept.UseCount = 2; // both cameras
    auto context = std::make_unique<CamRtExec>();
    context->Tool1.Device = &kept;
    context->Tool2.Device = &kept;
    context.reset();
    EXPECT_EQ(kept.Calls(), 0);
    EXPECT_EQ(kept.UseCount, 2);

    // Second half of the test: this device is deleted before the context, so any access during
    // destruction would be a use after free.
    context = std::make_unique<CamRtExec>();
    auto gone = std::make_unique<NoCamera>("gone");
    context->Tool1.Device = gone.get();
    context->Tool2.Device = gone.get();
    gone.reset();
    context.reset();
}

TEST(CamRtExec, GlobalContextIsOneObject)
{
    CamRtExec& global = GlobalCamRtExec();
    // Two calls must return the same object.
    EXPECT_EQ(&global, &GlobalCamRtExec());
    EXPECT_EQ(global.Tool1.Threshold, DefaultThreshold);
    EXPECT_EQ(global.Tool2.Threshold, DefaultThreshold);
    EXPECT_NE(&global.Tool1, &global.Tool2);
}

} // namespace
