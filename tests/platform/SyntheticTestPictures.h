#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// Helpers shared by the synthetic-camera and MJPEG tests.

inline std::string SyntheticFixturePath(const std::string& name)
{
    return std::string(PELORIN_TEST_DATA_DIR) + "/platform/synthetic/" + name;
}

// Whether the pixel and its neighbours up to `reach` away have one colour in a top-down RGB
// picture. Conversions differ most at edges, where chroma is subsampled or upsampled, so
// comparisons with other tools look at flat pixels.
inline bool IsFlatPixel(const std::vector<uint8_t>& rgb, int width, int height, int x, int y, int reach)
{
    if (x < reach || y < reach || x >= width - reach || y >= height - reach)
        return false;
    const uint8_t* centre = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
            if (!std::equal(centre, centre + 3, &rgb[(static_cast<size_t>(y + dy) * width + x + dx) * 3]))
                return false;
    return true;
}
