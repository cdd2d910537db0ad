#include "station/app/board_choice.h"

#include "common/error_text.h"

namespace station {

namespace {

constexpr const char* kHowToInstall22 =
    "install the vendor's Phidget22 library (package libphidget22 from the vendor's repository; see \"Real "
    "boards\" in the README)";
constexpr const char* kHowToInstall21 =
    "install the vendor's Phidget21 library (libphidget21, built from the vendor's source archive; see \"Real "
    "boards\" in the README)";

// A library that was asked for by name and cannot be loaded: the device manager cannot be made,
// which ends the start-up with that reason.
class UnavailableBackend final : public devices::DeviceBackend {
public:
    UnavailableBackend(std::string name, std::string reason) : m_name(std::move(name)), m_reason(std::move(reason)) {}
    std::string description() const override { return m_name + " (not loaded)"; }
    devices::DeviceManagerFactory factory() override
    {
        return [this](devices::DeviceEvents&) { return devices::ManagerResult{nullptr, m_reason}; };
    }

private:
    std::string m_name;
    std::string m_reason;
};

std::unique_ptr<devices::phidget22::Phidget22Backend> loadPhidget22(const BoardRequest& request, std::string& error)
{
    devices::phidget22::Phidget22Backend::Options options;
    options.libraryFile = request.phidget22File;
    for (const std::string& text : request.servers) {
        devices::phidget22::NetServer server;
        if (const std::string why = devices::phidget22::parseNetServer(text, server); !why.empty()) {
            error = "--phidget-server: " + common::quoted(text) + ": " + why;
            return nullptr;
        }
        options.servers.push_back(server);
    }
    auto created = devices::phidget22::Phidget22Backend::create(options);
    error = created.error;
    return std::move(created.backend);
}

}  // namespace

ChosenBoards::ChosenBoards() = default;
ChosenBoards::~ChosenBoards()
{
    // The decorator first: it holds the inner backend by reference.
    logging.reset();
    owned.reset();
}
ChosenBoards::ChosenBoards(ChosenBoards&&) noexcept = default;
ChosenBoards& ChosenBoards::operator=(ChosenBoards&&) noexcept = default;

ChosenBoards chooseBoards(const BoardRequest& request)
{
    ChosenBoards out;
    const bool named22 = request.devices == kChoosePhidget22;
    const bool named21 = request.devices == kChoosePhidget21;
    const bool automatic = request.devices.empty();
    const bool real = named22 || named21 || automatic;

    if (real && !request.events.empty()) {
        out.usageError = "--device-events plays virtual boards only; give --devices a description of them";
        return out;
    }
    if (!request.servers.empty() && !(named22 || automatic)) {
        out.usageError = "--phidget-server needs the Phidget22 library (--devices phidget22)";
        return out;
    }

    if (!real) {
        devices::VirtualBackend::Options options;
        options.devices = request.devices;
        options.events = request.events;
        options.logPath = request.logPath;
        options.openLogFile = request.openLogFile;
        auto made = devices::VirtualBackend::create(options);
        if (!made.backend) {
            out.usageError = made.error;
            return out;
        }
        out.virtualBoards = made.backend.get();
        out.backend = made.backend.get();
        out.owned = std::move(made.backend);
        out.notice = "boards: virtual boards";
        return out;
    }

    std::string error22;
    if (named22 || automatic) {
        if (auto backend = loadPhidget22(request, error22)) {
            out.notice = "boards: " + backend->description();
            out.backend = backend.get();
            out.owned = std::move(backend);
        } else if (error22.rfind("--phidget-server", 0) == 0) {
            out.usageError = error22;
            return out;
        } else if (named22 || !request.servers.empty()) {
            const std::string reason = error22 + "; " + kHowToInstall22;
            out.notice = (named22 ? "--devices phidget22: " : "--phidget-server needs Phidget22: ") + reason;
            out.owned = std::make_unique<UnavailableBackend>("Phidget22", reason);
            out.unavailable = true;
            out.backend = out.owned.get();
            return out;
        }
    }
    if (!out.backend && (named21 || automatic)) {
        auto created = devices::phidget21::Phidget21Backend::create({request.phidget21File});
        if (created.backend) {
            out.notice = "boards: " + created.backend->description();
            out.backend = created.backend.get();
            out.owned = std::move(created.backend);
        } else if (named21) {
            const std::string reason = created.error + "; " + kHowToInstall21;
            out.notice = "--devices phidget21: " + reason;
            out.owned = std::make_unique<UnavailableBackend>("Phidget21", reason);
            out.backend = out.owned.get();
            out.unavailable = true;
            return out;
        }
    }
    if (!out.backend) {
        // Nothing to drive: the station runs, and says so.
        out.owned = std::make_unique<devices::VirtualBackend>(std::vector<devices::BoardSpec>{});
        out.backend = out.owned.get();
        out.notice = "no Phidgets library is installed (" + std::string(devices::phidget22::kLibraryFile) + " or " +
                     devices::phidget21::kLibraryFile + "); no boards will be driven";
    }
    if (!request.logPath.empty()) {
        out.logging = std::make_unique<devices::LoggingBackend>(*out.backend);
        if (std::string why = out.logging->openLog(request.logPath, request.openLogFile); !why.empty()) {
            out.usageError = why;
            return out;
        }
        out.backend = out.logging.get();
    }
    return out;
}

}  // namespace station
