#include "server/mqtt/topics.h"

#include <algorithm>

namespace server::mqtt {

namespace {

constexpr std::string_view kBitWords[] = {"LightBits", "LightBits2", "LightBits3", "HSIBits"};
constexpr int kBitsPerWord = 32;

bool isLampWord(std::string_view name)
{
    return std::find(std::begin(kBitWords), std::end(kBitWords), name) != std::end(kBitWords);
}

// Topic names are UTF-8 on the wire; a broker closes the connection of a client that sends any
// other bytes, so a prefix that is not well-formed UTF-8 would never be published.
bool isUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t len = 0;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (c < 0x80) len = 1;
        else if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
        else return false;
        if (i + len > text.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return false;
        }
        i += len;
    }
    return true;
}

}  // namespace

std::string prefixError(std::string_view prefix)
{
    if (prefix.empty()) return "is empty";
    if (prefix.find_first_of("+#") != std::string_view::npos) return "holds \"+\" or \"#\", which only subscriptions may use";
    if (prefix.back() == '/') return "ends in \"/\" (topics would get an empty level)";
    for (const char c : prefix)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "holds a control character";
    if (!isUtf8(prefix)) return "is not UTF-8 text";
    if (prefix.size() > 1024) return "is longer than 1024 characters";
    return {};
}

TopicPlan::TopicPlan(std::string_view prefix)
{
    const std::string base = std::string(prefix) + '/';
    m_server = base + std::string(kServerTopic);
    const auto& elements = fd::replyElements();
    for (std::size_t k = 0; k < elements.size(); ++k) {
        const fd::ReplyElement& e = elements[k];
        const auto element = static_cast<std::uint8_t>(k);
        switch (e.form) {
        case fd::ElementForm::Active: m_topics.push_back({base + "active", Kind::Element, element, 0}); break;
        case fd::ElementForm::RwrList:
            m_topics.push_back({base + std::string(fd::rwrArray(e.rwr).name), Kind::Element, element, 0});
            break;
        case fd::ElementForm::Text130:
            for (std::uint8_t line = 0; line < fd::Text130::kLines; ++line)
                m_topics.push_back({base + std::string(fd::field(e.field).name) + '/' + std::to_string(line),
                                    Kind::TextLine, element, line});
            break;
        default: {
            const std::string name = base + std::string(fd::field(e.field).name);
            m_topics.push_back({name, Kind::Element, element, 0});
            if (isLampWord(fd::field(e.field).name))
                for (int bit = 0; bit < kBitsPerWord; ++bit)
                    m_topics.push_back({name + "/bit/" + std::to_string(bit), Kind::Bit, element,
                                        static_cast<std::uint8_t>(bit)});
        }
        }
    }
    m_topics.push_back({base + "reply", Kind::Reply, 0, 0});
}

void TopicPlan::payload(const Topic& t, const fd::FlightData& raw, std::string_view reply,
                        const fd::SplitReply& elements, std::string& out)
{
    const std::string_view text = elements.elements[t.element];
    switch (t.kind) {
    case Kind::Element: out.assign(text); break;
    case Kind::TextLine: out.assign(text.substr(t.index * fd::Text130::kLineLength, fd::Text130::kLineLength)); break;
    case Kind::Bit: {
        const auto word = static_cast<std::uint32_t>(raw.*fd::field(fd::replyElements()[t.element].field).integer);
        out.assign(1, ((word >> t.index) & 1u) ? '1' : '0');
        break;
    }
    case Kind::Reply: out.assign(reply); break;
    }
}

Publisher::Publisher(std::string_view prefix) : m_plan(prefix)
{
    m_sent.resize(m_plan.topics().size());
    m_known.assign(m_plan.topics().size(), false);
    m_reply.reserve(4096);
}

void Publisher::resendAll()
{
    std::fill(m_known.begin(), m_known.end(), false);
    m_due = true;
}

Publisher::Counts Publisher::refresh(BrokerLink& link, const fd::FlightData& raw, fd::MemoryModel model, bool active,
                                     std::uint64_t generation)
{
    Counts counts;
    const bool same = m_haveKey && model == m_model && active == m_active && generation == m_generation;
    if (same && !m_due) return counts;
    m_haveKey = true;
    m_model = model;
    m_active = active;
    m_generation = generation;

    fd::writeReply(raw, model, active, m_reply);
    fd::SplitReply split;
    if (fd::splitReply(m_reply, split) != fd::SplitStatus::Complete) {
        // The writer's own reply always splits; a record that did not would publish shifted fields.
        counts.incomplete = true;
        m_due = true;
        return counts;
    }
    const auto& topics = m_plan.topics();
    for (std::size_t i = 0; i < topics.size(); ++i) {
        TopicPlan::payload(topics[i], raw, m_reply, split, m_payload);
        if (m_known[i] && m_sent[i] == m_payload) continue;
        if (!link.publish(topics[i].name, m_payload)) {
            counts.incomplete = true;
            break;
        }
        m_sent[i].assign(m_payload);
        m_known[i] = true;
        ++counts.published;
    }
    m_due = counts.incomplete;
    return counts;
}

}  // namespace server::mqtt
