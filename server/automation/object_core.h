// The automation object `clsFlightData` without any transport: its names, its property and method
// semantics over a RecordObject, and the introspection document that describes it. The D-Bus layer
// (flight_data_service.h) only converts messages to and from these calls.
#pragma once

#include "contract/automation_contract.h"
#include "server/core/record_object.h"
#include "server/core/server_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace automation {

// The type library that the interface's introspection carries as annotations.
inline constexpr std::string_view kLibraryName = "Tarvex";
inline constexpr std::string_view kLibraryVersion = "1.0";
inline constexpr std::string_view kLibraryLocale = "0x0409";
inline constexpr std::string_view kLibraryHelpString = "Tarvex Data Server";

// The radar-warning methods in member order (RWRSymbol has no accessor).
inline constexpr std::string_view kRwrMethods[] = {"Bearing", "MissileActivity", "MissileLaunch",
                                                   "Selected", "Lethality"};

// One client may hold this many objects at once; a runaway client gets an error, not the server's
// memory.
inline constexpr std::size_t kMaxObjectsPerClient = 1024;
// All clients together may hold this many: forty clients at their own limit would otherwise take
// the server to hundreds of megabytes.
inline constexpr std::size_t kMaxObjectsTotal = 4096;

// A Text130 travels as bytes, a FalconVersion or ClassDescription as text: the two must not mix.
struct Bytes {
    std::string data;
    bool operator==(const Bytes&) const = default;
};
using Value = std::variant<double, std::int32_t, bool, std::string, Bytes>;

// D-Bus signature of a field type: Single d, Long i, Boolean b, texts s, Text130 ay.
std::string_view signatureOf(fd::FieldType type);
std::string_view signatureOf(const Value& value);

enum class Failure : std::uint8_t {
    UnknownProperty,  // no field of that name
    TypeMismatch,     // a write whose value is not of the field's type
    ValueOverflow,    // a finite double outside the range of a Single
    IndexOutOfRange,  // a radar-warning index outside the model's slots
};
struct Error {
    Failure failure;
    std::string message;
};

class ObjectCore {
public:
    // The value a client reads: the object's field, or the live server state for Tarvexy and
    // FalconVersion, or the constant ClassDescription.
    std::variant<Value, Error> read(std::string_view name, const server::ServerState& state) const;
    // Stores into this object only; writes to Tarvexy, FalconVersion and ClassDescription are
    // accepted and ignored. A Text130 write of another length is cut at, or padded with NUL to,
    // 130 bytes, like every other assignment to a fixed text.
    std::optional<Error> write(std::string_view name, const Value& value);
    // `method` is one of kRwrMethods. Answers from the array set of the model selected now.
    std::variant<float, Error> rwr(std::string_view method, std::int64_t index,
                                   const server::ServerState& state) const;
    // FillFlightData: a snapshot of the selected model's raw record. A failure is shown through
    // `sink` and never reaches the caller.
    void fill(const server::ServerState& state, server::MessageSink& sink);

    const server::RecordObject& record() const { return m_record; }

private:
    server::RecordObject m_record;
};

bool isRwrMethod(std::string_view name);

// The text of the "Tarvex Error" box for a failed FillFlightData.
std::string fillErrorText(std::string_view description, std::string_view source, long number);
inline constexpr std::string_view kErrorTitle = "Tarvex Error";

// Introspection documents. The object lists its interface in member order (81 properties, then
// FillFlightData, the five radar-warning methods, Release); the factory lists `children` as
// child nodes.
std::string objectIntrospection();
std::string factoryIntrospection(const std::vector<std::uint64_t>& children);

}  // namespace automation
