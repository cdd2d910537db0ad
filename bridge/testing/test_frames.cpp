#include "test_frames.h"

#include <string>

namespace bridge::testing {

fd::FlightData testRecord(std::uint32_t n)
{
    fd::FlightData r;
    r.KIAS = 100.0f + static_cast<float>(n % 100000);
    r.LightBits = static_cast<std::int32_t>(0x80000000u | n);
    std::string text = "FRAME ";
    text += std::to_string(n);  // appended, not "FRAME " + ...: GCC 12 warns falsely about that
    r.DEDLines.assign(text, ' ');
    r.rwr.Bearing[3] = static_cast<float>(n % 4096) / 4.0f;
    return r;
}

std::vector<std::uint8_t> testFrame(fd::MemoryModel model, std::uint32_t n, std::size_t size)
{
    std::vector<std::uint8_t> frame(size);
    for (std::size_t i = 0; i < size; ++i) frame[i] = static_cast<std::uint8_t>(i * 7 + n * 13 + 1);
    if (size >= fd::modelInfo(model).areaSize) fd::encodeArea(testRecord(n), model, frame);
    return frame;
}

}  // namespace bridge::testing
