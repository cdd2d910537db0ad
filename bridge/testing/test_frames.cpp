#include "test_frames.h"

#include "testing/test_pattern.h"

namespace bridge::testing {

std::vector<std::uint8_t> testFrame(fd::MemoryModel model, std::uint32_t n, std::size_t size)
{
    std::vector<std::uint8_t> frame(size);
    for (std::size_t i = 0; i < size; ++i) frame[i] = static_cast<std::uint8_t>(i * 7 + n * 13 + 1);
    if (size >= fd::modelInfo(model).areaSize)
        fd::encodeArea(suitetest::patternRecord(model, static_cast<int>(n)), model, frame);
    return frame;
}

std::int32_t testLightBits(fd::MemoryModel model, std::uint32_t n)
{
    return suitetest::patternRecord(model, static_cast<int>(n)).LightBits;
}

}  // namespace bridge::testing
