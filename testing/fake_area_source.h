// In-memory shared-memory areas for tests, behind the platform's AreaSource interface: test code,
// kept out of the platform library. Header only, so pure tests need no more than `platform`.
#pragma once

#include "platform/shared_memory.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

namespace fake_detail {

// A view of one in-memory area; its name is looked up in the source's table.
template <typename Shared>
class FakeAreaView final : public AreaView {
public:
    FakeAreaView(std::shared_ptr<std::vector<std::uint8_t>> area, std::shared_ptr<int> live,
                 std::shared_ptr<Shared> shared, std::string name)
        : m_area(std::move(area)), m_size(m_area->size()), m_live(std::move(live)),
          m_shared(std::move(shared)), m_name(std::move(name))
    {
        ++*m_live;
    }
    ~FakeAreaView() override { --*m_live; }
    std::span<const std::uint8_t> bytes() const override
    {
        return {m_area->data(), std::min(m_size, m_area->size())};
    }
    std::size_t currentSize() const override { return m_area->size(); }
    std::size_t read(std::span<std::uint8_t> out) const override
    {
        const std::size_t n = std::min(out.size(), m_area->size());
        std::copy_n(m_area->begin(), n, out.begin());
        return n;
    }
    Name nameNow() const override
    {
        std::size_t size = 0;
        return nameAndSize(size);
    }
    Name nameAndSize(std::size_t& otherSize) const override
    {
        ++m_shared->nameChecks;
        otherSize = 0;
        if (!m_shared->tellsAreasApart) return Name::Unknown;
        const auto it = m_shared->areas.find(m_name);
        if (it == m_shared->areas.end()) return Name::Gone;
        if (it->second == m_area) return Name::Same;
        otherSize = it->second->size();
        return Name::Other;
    }

private:
    std::shared_ptr<std::vector<std::uint8_t>> m_area;
    std::size_t m_size;
    std::shared_ptr<int> m_live;
    std::shared_ptr<Shared> m_shared;
    std::string m_name;
};

}  // namespace fake_detail

// In-memory areas for tests: areas are byte vectors that the test writes and resizes at will.
class FakeAreaSource final : public AreaSource {
public:
    // A new area under `name`; a view of an older area of that name keeps the older one.
    std::shared_ptr<std::vector<std::uint8_t>> create(const std::string& name, std::size_t size);
    void remove(const std::string& name);
    // The next open fails with this error instead of looking the area up.
    void failNextOpen(AreaError error) { m_nextError = std::move(error); }
    int openCount() const { return m_opens; }
    int liveViews() const { return *m_live; }
    // How often views looked up what their name stands for.
    int nameChecks() const { return m_shared->nameChecks; }
    // Off: views cannot tell what their name stands for (Unknown), as on Windows.
    void tellAreasApart(bool on) { m_shared->tellsAreasApart = on; }

    std::unique_ptr<AreaView> open(std::string_view name, AreaError& error) override;

private:
    // Shared with the views, which look their name up here.
    struct Shared {
        std::map<std::string, std::shared_ptr<std::vector<std::uint8_t>>, std::less<>> areas;
        int nameChecks = 0;
        bool tellsAreasApart = true;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    AreaError m_nextError;
    int m_opens = 0;
    std::shared_ptr<int> m_live = std::make_shared<int>(0);
};


inline std::shared_ptr<std::vector<std::uint8_t>> FakeAreaSource::create(const std::string& name, std::size_t size)
{
    auto area = std::make_shared<std::vector<std::uint8_t>>(size, 0);
    m_shared->areas[name] = area;
    return area;
}

inline void FakeAreaSource::remove(const std::string& name) { m_shared->areas.erase(name); }

inline std::unique_ptr<AreaView> FakeAreaSource::open(std::string_view name, AreaError& error)
{
    ++m_opens;
    error = {};
    if (m_nextError) {
        error = std::exchange(m_nextError, {});
        return nullptr;
    }
    const auto it = m_shared->areas.find(name);
    if (it == m_shared->areas.end()) {
        error = {AreaError::Kind::NotFound, ENOENT, "no area " + std::string(name)};
        return nullptr;
    }
    return std::make_unique<fake_detail::FakeAreaView<Shared>>(it->second, m_live, m_shared, std::string(name));
}

}  // namespace platform
