// The options of every program that copies the simulator's area on a timer (tarvex, tarvex.exe,
// f4bridge): one row each, so that all of them take and refuse the same texts with the same words.
#pragma once

#include "common/option_reader.h"
#include "flightdata/memory_model.h"

#include <string>

namespace fd {

inline constexpr int kMinCopyInterval = 1;  // ms
inline constexpr int kMaxCopyInterval = 500;

// --model CODE: OF, BMS2 or AF, into the target's `model` (a model, or an optional one).
template <class Target>
constexpr common::OptionRow<Target> modelOptionRow()
{
    return {"--model", common::OptionValue::Required, "", "",
            [](common::OptionReader& read, Target& target, const std::string& value) {
                if (const auto model = modelFromCode(value)) target.model = *model;
                else read.refuse(value, "one of OF, BMS2, AF");
            }};
}

// --interval MS: whole milliseconds from 1 to 500, into the target's `interval`.
template <class Target>
constexpr common::OptionRow<Target> intervalOptionRow()
{
    return {"--interval", common::OptionValue::Required, "", "",
            [](common::OptionReader& read, Target& target, const std::string& value) {
                if (const auto ms = read.wholeNumber(value, kMinCopyInterval, kMaxCopyInterval,
                                                     "a whole number of ms from 1 to 500"))
                    target.interval = *ms;
            }};
}

}  // namespace fd
