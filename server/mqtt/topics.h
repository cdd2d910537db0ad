// The topics tarvex publishes under its prefix, and their payloads for one state of the server:
//   PREFIX/NAME           every field of the reply by its record name, in the reply's text form
//   PREFIX/NAME/0 .. /4   the five 26-character lines of each display text
//   PREFIX/NAME/bit/0..31 "1" or "0" for every bit of the lamp words (bit 0 is the mask 1)
//   PREFIX/active         the active flag, "1" or "0", as the reply's last element
//   PREFIX/reply          the whole TCP reply, for clients that read that form
#pragma once

#include "flightdata/flight_data.h"
#include "flightdata/reply.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace server::mqtt {

inline constexpr std::string_view kDefaultPrefix = "tarvex";
// The server's own topic: "online" while it is connected, "offline" (also as its last will) once gone.
inline constexpr std::string_view kServerTopic = "server";
inline constexpr std::string_view kOnline = "online";
inline constexpr std::string_view kOffline = "offline";

// Empty when `prefix` can stand before every topic; else why not.
std::string prefixError(std::string_view prefix);

class TopicPlan {
public:
    enum class Kind : std::uint8_t { Element, TextLine, Bit, Reply };

    struct Topic {
        std::string name;
        Kind kind;
        std::uint8_t element;  // the reply element (Element, TextLine, Bit)
        std::uint8_t index;    // the line (TextLine) or the bit (Bit)
    };

    explicit TopicPlan(std::string_view prefix);

    const std::vector<Topic>& topics() const { return m_topics; }
    const std::string& serverTopic() const { return m_server; }

    // The payload of topic `t` for the state `raw` whose reply is `reply`, split into `elements`.
    static void payload(const Topic& t, const fd::FlightData& raw, std::string_view reply,
                        const fd::SplitReply& elements, std::string& out);

private:
    std::vector<Topic> m_topics;
    std::string m_server;
};

// Where the broker's messages go; the shell's client library sits behind it.
class BrokerLink {
public:
    virtual ~BrokerLink() = default;
    // Hands a retained message to the broker connection; false when it cannot take it now.
    virtual bool publish(std::string_view topic, std::string_view payload) = 0;
};

// Publishes, after each refresh, the topics whose payload differs from what the broker last took.
// What could not be handed over stays due and goes out with the values of a later refresh.
class Publisher {
public:
    explicit Publisher(std::string_view prefix);

    struct Counts {
        std::size_t published = 0;
        bool incomplete = false;  // the link refused a message: the rest waits for a later refresh
    };

    // `generation` changes whenever the raw record does; an unchanged state with nothing due
    // costs a comparison.
    Counts refresh(BrokerLink& link, const fd::FlightData& raw, fd::MemoryModel model, bool active,
                   std::uint64_t generation);

    // The broker may have lost its retained values or missed changes: every topic is due again.
    void resendAll();

    const TopicPlan& plan() const { return m_plan; }

private:
    TopicPlan m_plan;
    std::string m_reply;
    std::string m_payload;
    std::vector<std::string> m_sent;  // what the broker last took, per topic
    std::vector<bool> m_known;        // the broker took this topic since the last resendAll
    bool m_due = true;
    bool m_haveKey = false;
    fd::MemoryModel m_model = fd::MemoryModel::OF;
    bool m_active = false;
    std::uint64_t m_generation = 0;
};

}  // namespace server::mqtt
