#include "devices/vendor_backend.h"

namespace devices {

namespace {

// How long the last writes (the lamps going dark) may take at the end of the run.
constexpr int kFinishMs = 3000;

}  // namespace

class VendorBackend::Manager final : public DeviceManager {
public:
    explicit Manager(VendorBackend& backend) : m_backend(&backend) {}
    ~Manager() override
    {
        if (m_backend) {
            m_backend->m_handlers = nullptr;
            m_backend->m_managerObject = nullptr;
        }
    }
    void backendGone() { m_backend = nullptr; }

private:
    VendorBackend* m_backend;
};

VendorBackend::VendorBackend(std::string kind, std::string libraryFile)
    : m_kind(std::move(kind)), m_libraryFile(std::move(libraryFile)), m_writer([this] { wake(); })
{
}

VendorBackend::~VendorBackend() = default;

void VendorBackend::closeForDestruction()
{
    if (m_managerObject)
        m_managerObject->backendGone();
    m_managerObject = nullptr;
    m_writer.finish(0);
    closeEverything();
}

std::string VendorBackend::description() const { return m_kind + " (" + m_libraryFile + ")"; }

DeviceManagerFactory VendorBackend::factory()
{
    return [this](DeviceEvents& events) { return createManager(events); };
}

ManagerResult VendorBackend::createManager(DeviceEvents& events)
{
    ManagerResult result;
    if (m_managerObject || m_finished) {
        result.error = "the " + m_kind + " boards already have a device manager";
        return result;
    }
    if (const std::string why = openManager(); !why.empty()) {
        result.error = "the " + m_kind + " manager cannot be opened: " + why;
        return result;
    }
    m_handlers = &events;
    auto manager = std::make_unique<Manager>(*this);
    m_managerObject = manager.get();
    result.manager = std::move(manager);
    return result;
}

// Replacing the wake-up waits for one that runs on a library thread, so whatever the old one
// reaches may go away once this returns.
void VendorBackend::setWakeup(std::function<void()> wake)
{
    std::lock_guard lock(m_wakeMutex);
    m_wake = std::move(wake);
}

void VendorBackend::wake()
{
    if (m_wakePending.exchange(true))
        return;
    std::lock_guard lock(m_wakeMutex);
    if (m_wake)
        m_wake();
}

void VendorBackend::deliver()
{
    m_wakePending.store(false);
    // One event at a time: a handler that yields runs deliver() again, which takes the next.
    for (;;) {
        reportFailures();
        if (m_finished || !deliverNext())
            return;
    }
}

void VendorBackend::reportFailures()
{
    for (BoardWriter::Failure& failure : m_writer.takeFailures()) {
        ++m_failedWrites;
        const std::shared_ptr<QueuedBoard> device = failure.board.lock();
        if (!device)
            continue;
        device->forget(failure.key);
        if (m_writeFailed)
            m_writeFailed(*device, failure.job.op, failure.job.index, failure.job.value(), failure.description,
                          failure.code);
    }
}

void VendorBackend::finish()
{
    if (m_finished)
        return;
    m_writer.finish(kFinishMs);
    closeEverything();
}

void VendorBackend::closeEverything()
{
    m_finished = true;
    closeVendor();
}

}  // namespace devices
