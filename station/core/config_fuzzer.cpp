// libFuzzer entry: any bytes must parse to a result, and widening any loaded gauge table must work.
#include "station/core/config_file.h"
#include "station/core/text_encoding.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const station::ConfigParseResult result = station::parseConfigFile(text);
    const auto& c = result.config;
    for (const auto& table : c.tables)
        if (table && table->size() < 2) std::abort();
    if (const auto& gauges = c.table(station::ConfigTableId::GAUGES)) {
        const auto wide = station::widenGaugeTable(*gauges, c.table(station::ConfigTableId::P4SERVO_1),
                                                   c.table(station::ConfigTableId::P4SERVO_2));
        if (wide.size() != gauges->size()) std::abort();
    }
    if (!station::isValidUtf8(station::toDisplayUtf8(text, station::detectEncoding(text)))) std::abort();
    return 0;
}
