#include "object_core.h"

#include "common/error_text.h"
#include "flightdata/memory_model.h"

#include <cfloat>
#include <cmath>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>

namespace automation {

std::string_view signatureOf(fd::FieldType type)
{
    switch (type) {
    case fd::FieldType::Single: return "d";
    case fd::FieldType::Long: return "i";
    case fd::FieldType::Boolean: return "b";
    case fd::FieldType::String: return "s";
    case fd::FieldType::Text130: return "ay";
    }
    return "";
}

std::string_view signatureOf(const Value& value)
{
    struct V {
        std::string_view operator()(double) const { return "d"; }
        std::string_view operator()(std::int32_t) const { return "i"; }
        std::string_view operator()(bool) const { return "b"; }
        std::string_view operator()(const std::string&) const { return "s"; }
        std::string_view operator()(const Bytes&) const { return "ay"; }
    };
    return std::visit(V{}, value);
}

namespace {

Error unknownProperty(std::string_view name)
{
    return {Failure::UnknownProperty, "No such property: " + std::string(name)};
}

}  // namespace

std::variant<Value, Error> ObjectCore::read(std::string_view name,
                                            const server::ServerState& state) const
{
    const fd::FieldDescriptor* f = fd::findField(name);
    if (!f) return unknownProperty(name);
    switch (f->id) {
    case fd::FieldId::Tarvexy: return Value{state.isActive()};
    case fd::FieldId::FalconVersion:
        return Value{std::string(fd::modelInfo(state.memoryModel()).code)};
    case fd::FieldId::ClassDescription: return Value{std::string(fd::kClassDescription)};
    default: break;
    }
    const fd::FlightData& r = m_record.fields;
    if (f->single) return Value{static_cast<double>(r.*f->single)};
    if (f->integer) return Value{r.*f->integer};
    if (f->text) return Value{Bytes{std::string((r.*f->text).view())}};
    return unknownProperty(name);  // not reached: every other field has storage
}

std::optional<Error> ObjectCore::write(std::string_view name, const Value& value)
{
    const fd::FieldDescriptor* f = fd::findField(name);
    if (!f) return unknownProperty(name);
    if (signatureOf(value) != signatureOf(f->type))
        return Error{Failure::TypeMismatch, "Property " + std::string(name) + " has type " +
                                                std::string(signatureOf(f->type)) + ", not " +
                                                std::string(signatureOf(value))};
    fd::FlightData& r = m_record.fields;
    if (f->single) {
        const double d = std::get<double>(value);
        // Converting a finite double beyond the float range is undefined; refuse it as an overflow.
        if (std::isfinite(d) && std::fabs(d) > static_cast<double>(FLT_MAX))
            return Error{Failure::ValueOverflow, "Overflow: " + std::string(name) + " is a Single"};
        r.*f->single = static_cast<float>(d);
    } else if (f->integer) {
        r.*f->integer = std::get<std::int32_t>(value);
    } else if (f->text) {
        (r.*f->text).assign(std::get<Bytes>(value).data, '\0');
    }
    // Tarvexy, FalconVersion, ClassDescription: accepted, nothing to store.
    return std::nullopt;
}

bool isRwrMethod(std::string_view name)
{
    for (std::string_view m : kRwrMethods)
        if (m == name) return true;
    return false;
}

std::variant<float, Error> ObjectCore::rwr(std::string_view method, std::int64_t index,
                                           const server::ServerState& state) const
{
    const fd::RwrDescriptor* r = isRwrMethod(method) ? fd::findRwrArray(method) : nullptr;
    if (!r) return Error{Failure::UnknownProperty, "No such method: " + std::string(method)};
    const fd::MemoryModel model = state.memoryModel();
    std::optional<float> v;
    if (index >= 0 && index <= static_cast<std::int64_t>(fd::kMaxRwrSlots))
        v = m_record.rwrValue(model, r->id, static_cast<int>(index));
    if (!v)
        return Error{Failure::IndexOutOfRange,
                     "Subscript out of range: " + std::string(method) + "(" +
                         std::to_string(index) + ") under " +
                         std::string(fd::modelInfo(model).code) + " takes 0 to " +
                         std::to_string(fd::modelInfo(model).rwrSlots - 1)};
    return *v;
}

std::string fillErrorText(std::string_view description, std::string_view source, long number)
{
    return common::routineSourceText(description, "FillFlightData", source, number);
}

void ObjectCore::fill(const server::ServerState& state, server::MessageSink& sink)
{
    // The numbers are the automation runtime's own for these conditions, so a user who has seen
    // them elsewhere recognises them.
    try {
        m_record.snapshot(state);
    } catch (const std::bad_alloc&) {
        sink.showMessage(kErrorTitle, fillErrorText("Out of memory", kLibraryName, 7));
    } catch (const std::out_of_range& e) {
        sink.showMessage(kErrorTitle, fillErrorText(e.what(), kLibraryName, 9));
    } catch (const std::overflow_error& e) {
        sink.showMessage(kErrorTitle, fillErrorText(e.what(), kLibraryName, 6));
    } catch (const std::system_error& e) {
        sink.showMessage(kErrorTitle, fillErrorText(e.what(), kLibraryName, e.code().value()));
    } catch (const std::exception& e) {
        sink.showMessage(kErrorTitle, fillErrorText(e.what(), kLibraryName, 5));
    }
}

namespace {

constexpr std::string_view kDocType =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n";

constexpr std::string_view kIntrospectable =
    "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "    <method name=\"Introspect\"><arg name=\"xml_data\" type=\"s\" direction=\"out\"/></method>\n"
    "  </interface>\n";

constexpr std::string_view kPeer =
    "  <interface name=\"org.freedesktop.DBus.Peer\">\n"
    "    <method name=\"Ping\"/>\n"
    "    <method name=\"GetMachineId\"><arg name=\"machine_uuid\" type=\"s\" direction=\"out\"/></method>\n"
    "  </interface>\n";

constexpr std::string_view kProperties =
    "  <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "    <method name=\"Get\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"value\" type=\"v\" direction=\"out\"/>\n"
    "    </method>\n"
    "    <method name=\"Set\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"value\" type=\"v\" direction=\"in\"/>\n"
    "    </method>\n"
    "    <method name=\"GetAll\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"properties\" type=\"a{sv}\" direction=\"out\"/>\n"
    "    </method>\n"
    "    <signal name=\"PropertiesChanged\">\n"
    "      <arg name=\"interface_name\" type=\"s\"/>\n"
    "      <arg name=\"changed_properties\" type=\"a{sv}\"/>\n"
    "      <arg name=\"invalidated_properties\" type=\"as\"/>\n"
    "    </signal>\n"
    "  </interface>\n";

std::string annotation(std::string_view name, std::string_view value, std::string_view indent)
{
    std::string a(indent);
    a += "<annotation name=\"";
    a += name;
    a += "\" value=\"";
    a += value;
    a += "\"/>\n";
    return a;
}

// The document's start up to the inside of `interface`, which carries the type library.
std::string openInterface(std::string_view interface)
{
    std::string x(kDocType);
    x += "<node>\n  <interface name=\"";
    x += interface;
    x += "\">\n";
    x += annotation("Tarvex.TypeLibrary.Name", kLibraryName, "    ");
    x += annotation("Tarvex.TypeLibrary.Version", kLibraryVersion, "    ");
    x += annotation("Tarvex.TypeLibrary.Locale", kLibraryLocale, "    ");
    x += annotation("Tarvex.TypeLibrary.HelpString", kLibraryHelpString, "    ");
    return x;
}

}  // namespace

std::string objectIntrospection()
{
    std::string x = openInterface(kObjectInterface);
    // Values change by FillFlightData and writes only; no one is told.
    x += annotation("org.freedesktop.DBus.Property.EmitsChangedSignal", "false", "    ");
    for (const fd::FieldDescriptor& f : fd::fieldTable()) {
        x += "    <property name=\"";
        x += f.name;
        x += "\" type=\"";
        x += signatureOf(f.type);
        x += "\" access=\"readwrite\">\n";
        const std::string_view automationType =
            f.type == fd::FieldType::String ? std::string_view("String") : fd::fieldTypeName(f.type);
        x += annotation("Tarvex.AutomationType", automationType, "      ");
        x += "    </property>\n";
    }
    x += "    <method name=\"FillFlightData\"/>\n";
    for (std::string_view m : kRwrMethods) {
        x += "    <method name=\"";
        x += m;
        x += "\">\n      <arg name=\"n\" type=\"n\" direction=\"in\"/>\n"
             "      <arg name=\"value\" type=\"d\" direction=\"out\"/>\n    </method>\n";
    }
    x += "    <method name=\"Release\"/>\n  </interface>\n";
    x += kProperties;
    x += kIntrospectable;
    x += kPeer;
    x += "</node>\n";
    return x;
}

std::string factoryIntrospection(const std::vector<std::uint64_t>& children)
{
    std::string x = openInterface(kFactoryInterface);
    x += "    <method name=\"CreateInstance\">\n"
         "      <arg name=\"object\" type=\"o\" direction=\"out\"/>\n    </method>\n  </interface>\n";
    x += kIntrospectable;
    x += kPeer;
    for (std::uint64_t c : children) x += "  <node name=\"" + std::to_string(c) + "\"/>\n";
    x += "</node>\n";
    return x;
}

}  // namespace automation
