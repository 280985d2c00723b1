#include <cstdlib>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "BenchTiming.h"
#include "camera/CameraTool.h"
#include "platform/synthetic/SyntheticScene.h"

namespace {

constexpr int FrameWidth = 640;
constexpr int FrameHeight = 480;
constexpr uint64_t SceneFrame = 17;
constexpr uint8_t Set = 255;

enum class Scenario { FullScan, Tracked, NoBall };

// The thresholded synthetic scene (sum of R, G, B against three times the default threshold), as
// the 0x12 conversion leaves it in the tool's image.
void DrawThresholdedScene(CameraTool& tool, bool withBall)
{
    const SyntheticScene scene(FrameWidth, FrameHeight, SceneSettings {});
    RgbPicture picture;
    if (withBall) {
        picture = scene.Render(SceneFrame);
    } else {
        picture.width = FrameWidth;
        picture.height = FrameHeight;
        picture.rgb.assign(static_cast<size_t>(FrameWidth) * FrameHeight * 3, 0);
        scene.DrawBackdrop(picture);
    }
    tool.Image.AllocRows(FrameWidth, FrameHeight);
    tool.LastWidth = FrameWidth;
    tool.LastHeight = FrameHeight;
    for (uint32_t y = 0; y < FrameHeight; ++y) {
        uint8_t* row = tool.Image.GetRow(y);
        const uint8_t* rgb = &picture.rgb[static_cast<size_t>(y) * FrameWidth * 3];
        for (uint32_t x = 0; x < FrameWidth; ++x, rgb += 3)
            row[x] = rgb[0] + rgb[1] + rgb[2] >= 3 * DefaultThreshold ? Set : 0;
    }
}

// The plain pass a user would write instead: every byte of the frame read once, set ones counted.
uint32_t CountSet(const CamImage& image)
{
    uint32_t count = 0;
    for (uint32_t y = 0; y < image.Rows; ++y) {
        const uint8_t* row = image.GetRow(y);
        for (uint32_t x = 0; x < image.Size; ++x)
            count += row[x] != 0;
    }
    return count;
}

// The search's state before a search of the scenario: for Tracked a ball standing still at
// (x, y), so the window around the prediction is searched first; else no ball found last.
void PrepareSearch(CameraTool& tool, Scenario scenario, int x, int y)
{
    tool.FoundLast = scenario == Scenario::Tracked;
    if (tool.FoundLast) {
        tool.PredictedX = tool.LastCentreX = x;
        tool.PredictedY = tool.LastCentreY = y;
    }
}

// The search and the plain pass over the same 640 x 480 image in one run, timed in alternated
// pairs (bench/BenchTiming.h); "search/plain" is the median of the per-pair time ratios. Before timing, the
// search must find the scene's ball at its centre (within a pixel), or nothing in the scene without a ball,
// and the plain pass must count set pixels exactly where there is a ball; otherwise the program ends with a
// failure.
void BenchSearch(benchmark::State& state, Scenario scenario)
{
    CameraTool tool;
    const bool withBall = scenario != Scenario::NoBall;
    DrawThresholdedScene(tool, withBall);
    const BallPosition centre
        = SyntheticScene(FrameWidth, FrameHeight, SceneSettings {}).BallCentre(SceneFrame);
    int x = 0;
    int y = 0;
    PrepareSearch(tool, scenario, centre.x, centre.y);
    const int found = tool.SearchImage(&x, &y);
    const bool searchRight = withBall
        ? found == BallFound && std::abs(x - centre.x) <= 1 && std::abs(y - centre.y) <= 1
        : found == BallNotFound;
    if (!searchRight || (CountSet(tool.Image) > 0) != withBall)
        FailBenchmark("the search or the plain pass gave a wrong answer for the scene");
    auto search = [&] {
        PrepareSearch(tool, scenario, centre.x, centre.y);
        benchmark::DoNotOptimize(tool.SearchImage(&x, &y));
    };
    auto plain = [&] { benchmark::DoNotOptimize(CountSet(tool.Image)); };
    TimeAlternated(state, search, plain, "search/plain", "search", "plain");
}

BENCHMARK_CAPTURE(BenchSearch, FullScan, Scenario::FullScan);
BENCHMARK_CAPTURE(BenchSearch, Tracked, Scenario::Tracked);
BENCHMARK_CAPTURE(BenchSearch, NoBall, Scenario::NoBall);

} // namespace
