// Fault runs of the station against what arrives on its socket: a server that garbles, splits,
// merges and cuts its replies for a minute; and of tarvex against thousands of clients that never
// read.
#include "tests/fault_run.h"
#include "testing/loopback_socket.h"
#include "testing/process_status.h"

#include <cerrno>
#include <cstring>

namespace faultrun {
namespace {

// ---- A server that garbles its replies ----------------------------------------------------------

// Two records whose every field differs from every other field of both, so that a value stored
// under another field shows as a value the server never sent.
fd::FlightData distinctRecord(int seed)
{
    fd::FlightData r;
    for (const fd::FieldDescriptor& f : fd::fieldTable()) {
        if (f.single) r.*f.single = float(seed * 1000 + f.order) + 0.5f;
        if (f.integer) r.*f.integer = seed * 1000 + f.order;
        if (f.text) {
            std::string text;
            for (std::size_t i = 0; i < fd::Text130::kSize; ++i)
                text += char('A' + (seed * 7 + f.order + int(i)) % 26);
            // A carriage return inside a text must not shift the elements after it.
            text[40] = '\r';
            (r.*f.text).assign(text);
        }
    }
    for (std::size_t i = 0; i < fd::kMaxRwrSlots; ++i) r.rwr.Bearing[i] = float(seed * 100 + int(i));
    return r;
}

// What the station stores from one whole reply.
fd::FlightData received(const std::string& reply)
{
    fd::ReplyAssembler assembler;
    assembler.append(reply);
    fd::FlightData record;
    bool active = false;
    EXPECT_EQ(assembler.takeReply(record, active), fd::ReplyAssembler::Result::Stored);
    return record;
}

// A reply with one element missing and an empty one in its stead somewhere, or one out of its form,
// yet 85 elements long: what a writer that skips a value or writes an empty one sends. Stored, any of these would put values
// under other fields.
std::string nearMiss(const std::string& reply, std::mt19937& random)
{
    fd::SplitReply split;
    EXPECT_EQ(fd::splitReply(reply, split), fd::SplitStatus::Complete);
    std::vector<std::string> e(split.elements.begin(), split.elements.end());
    auto any = [&] { return std::uniform_int_distribution<std::size_t>(0, e.size() - 1)(random); };
    const std::size_t a = any(), b = any();
    switch (std::uniform_int_distribution<int>(0, 3)(random)) {
    case 0: e.erase(e.begin() + std::ptrdiff_t(a)); e.insert(e.begin() + std::ptrdiff_t(b), ""); break;
    case 1: e.erase(e.begin() + std::ptrdiff_t(a)); e.insert(e.begin(), ""); break;
    case 2: e[a] = ""; break;
    case 3: {
        // One list one value short, or one text one byte short with the byte moved on.
        std::string& list = e[70 + a % 6];
        if (a % 2) list.erase(list.rfind('/'));
        else {
            e[64].push_back(e[63].back());
            e[63].pop_back();
        }
        break;
    }
    }
    std::string out;
    for (const std::string& element : e) out += "\r" + element;
    return out + "\r";
}

// A TCP server on loopback that answers "X" with true and each other request with one of its two
// replies whole, split, merged with the next, cut short, after or instead of garbage, or not at all.
// Every few seconds it hangs up in the middle of a reply (the station reconnects by itself).
class GarblingServer {
public:
    GarblingServer(std::string a, std::string b) : m_replies{std::move(a), std::move(b)}
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(m_listen, 4) == 0 &&
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~GarblingServer()
    {
        m_stop = true;
        m_thread.join();
        if (m_client >= 0) ::close(m_client);
        ::close(m_listen);
    }
    quint16 port() const { return m_port; }
    int answered(int mode) const { return m_counts[std::size_t(mode)]; }
    int hangups() const { return m_hangups; }
    int connections() const { return m_connections; }

    enum Mode { Whole, Split, Merged, Cut, Garbage, GarbageThenWhole, CutThenWhole, Silent, StrayTrue, NearMiss, kModes };

private:
    void send(std::string_view bytes)
    {
        if (m_client >= 0 && !bytes.empty()) [[maybe_unused]] auto n = ::send(m_client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    std::string garbage()
    {
        std::string g(std::uniform_int_distribution<int>(1, 400)(m_random), '\0');
        for (char& c : g) c = char(std::uniform_int_distribution<int>(0, 255)(m_random));
        for (int i = 0; i < 4; ++i) g[std::uniform_int_distribution<std::size_t>(0, g.size() - 1)(m_random)] = '\r';
        return g;
    }
    const std::string& reply() { return m_replies[std::uniform_int_distribution<int>(0, 1)(m_random)]; }
    std::string cut()
    {
        const std::string& r = reply();
        return r.substr(0, std::uniform_int_distribution<std::size_t>(1, r.size() - 1)(m_random));
    }
    void answer()
    {
        if (std::chrono::steady_clock::now() - m_lastHangup > kHangupEvery) {
            // Half a reply, then gone: what is left of it must not join the next connection's bytes.
            const std::string& r = reply();
            send(std::string_view(r).substr(0, r.size() / 2));
            ::close(m_client);
            m_client = -1;
            ++m_hangups;
            m_lastHangup = std::chrono::steady_clock::now();
            return;
        }
        static constexpr int kWeights[kModes] = {30, 20, 8, 8, 8, 8, 8, 5, 5, 8};
        const int mode = std::discrete_distribution<int>(std::begin(kWeights), std::end(kWeights))(m_random);
        ++m_counts[std::size_t(mode)];
        switch (Mode(mode)) {
        case Whole: send(reply()); break;
        case Split: {
            const std::string& r = reply();
            std::size_t at = 0;
            while (at < r.size()) {
                const std::size_t n = std::min(r.size() - at, std::uniform_int_distribution<std::size_t>(1, 900)(m_random));
                send(std::string_view(r).substr(at, n));
                at += n;
                std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 8)(m_random)));
            }
            break;
        }
        case Merged: send(reply() + reply()); break;
        case Cut: send(cut()); break;
        case Garbage: send(garbage()); break;
        case GarbageThenWhole: send(garbage() + reply()); break;
        case CutThenWhole: send(cut() + reply()); break;
        case Silent: break;
        case StrayTrue: send("\xff\xff"); break;
        case NearMiss: send(nearMiss(reply(), m_random)); break;
        case kModes: break;
        }
    }
    void run()
    {
        while (!m_stop) {
            pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_client, POLLIN, 0}};
            if (::poll(fds, m_client >= 0 ? 2 : 1, 50) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    if (m_client >= 0) ::close(m_client);
                    m_client = c;
                    ++m_connections;
                }
                continue;
            }
            if (m_client < 0 || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[256];
            const ssize_t n = ::recv(m_client, buf, sizeof buf, 0);
            if (n <= 0) {
                ::close(m_client);
                m_client = -1;
                continue;
            }
            for (ssize_t i = 0; i < n && m_client >= 0; ++i) {
                if (buf[i] == 'X') {
                    // True, sometimes in two pieces.
                    if (std::uniform_int_distribution<int>(0, 1)(m_random)) {
                        send("\xff");
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        send("\xff");
                    } else {
                        send("\xff\xff");
                    }
                } else {
                    answer();
                }
            }
        }
    }

    std::array<std::string, 2> m_replies;
    int m_listen = -1;
    int m_client = -1;
    quint16 m_port = 0;
    std::mt19937 m_random{16};
    std::array<std::atomic<int>, kModes> m_counts{};
    static constexpr std::chrono::seconds kHangupEvery{4};
    std::chrono::steady_clock::time_point m_lastHangup = std::chrono::steady_clock::now();
    std::atomic<int> m_hangups{0};
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST_F(FaultRun, GarbledRepliesNeverPutAValueUnderAnotherField)
{
    const std::string replyA = fd::buildReply(distinctRecord(1), fd::MemoryModel::OF, true);
    const std::string replyB = fd::buildReply(distinctRecord(2), fd::MemoryModel::OF, true);
    const std::vector<fd::FlightData> records{fd::FlightData{}, received(replyA), received(replyB)};
    GarblingServer server(replyA, replyB);
    ASSERT_NE(server.port(), 0);

    const int seconds = longRunSeconds();
    QProcess& station = startMondrel({"--config", config(server.port()), "--poll", "10", "--reconnect", "1",
                                      "--devices", kExampleBoards,
                                      "--duration", QString::number(seconds), "--device-log", "d.log",
                                      "--grid-dump", "g.json"});
    const Outcome r = finish(station, seconds * 1000 + 2 * kLimitMs);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(sanitizerReport(r.err)) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    for (int mode = 0; mode < GarblingServer::kModes; ++mode)
        EXPECT_GT(server.answered(mode), 0) << "mode " << mode << " never ran";
    // Each hang-up was followed by a new connection.
    EXPECT_GT(server.hangups(), 0);
    EXPECT_GE(server.connections(), server.hangups());

    // What each display line and lamp may show: the texts and states of the three records.
    StationConfig tables = exampleTables();
    OutputHooks quiet;
    std::map<std::pair<int, int>, std::set<std::string>> texts;  // (serial, line) -> texts
    std::map<std::pair<int, int>, std::set<bool>> lamps;         // (serial, output) -> states
    for (const fd::FlightData& record : records) {
        for (const auto& [serial, id] : {std::pair{201, ConfigTableId::PTLED_1}, std::pair{211, ConfigTableId::PTLED_2}}) {
            const ConfigTable& t = *tables.table(id);
            for (std::size_t row = 0; row + 1 < t.size(); ++row)
                if (const auto text = textLedValue(t[row][kTextKeywordField], record))
                    texts[{serial, std::atoi(t[row][kTextLineField].c_str())}].insert(*text);
        }
        for (const auto& [serial, id] : {std::pair{301, ConfigTableId::PTLCD_1}, std::pair{311, ConfigTableId::PTLCD_2}}) {
            std::optional<ConfigTable> t = tables.table(id);
            BuildTextLcdValues(t, record, quiet);
            for (std::size_t row = 0; row < t->size(); ++row) {
                texts[{serial, int(row)}].insert((*t)[row][kTextValueField]);
                texts[{serial, int(row)}].insert("");  // the attach blanks both lines
            }
        }
        StationFlags flags;
        flags.speedBrakeOpen = record.SpeedBrake > 0.0f;
        for (const auto& [serial, id] : {std::pair{101, ConfigTableId::PLED64_1}, std::pair{111, ConfigTableId::PLED64_2},
                                         std::pair{102, ConfigTableId::P01616_1}}) {
            const ConfigTable& t = *tables.table(id);
            for (std::size_t row = 0; row + 1 < t.size(); ++row) {
                const LampRowState lamp = lampRowState(t[row], record, flags);
                if (lamp.output) lamps[{serial, *lamp.output}].insert(lamp.lit());
            }
        }
    }

    int checked = 0;
    std::set<QString> fuelFlows;
    for (const LogLine& l : flightWrites(path("d.log"))) {
        if (!l.ok) continue;
        if (l.op == "DisplayString") {
            const auto allowed = texts.find({l.serial, l.index});
            ASSERT_NE(allowed, texts.end()) << l.serial << " line " << l.index;
            // The log holds the station's 8-bit text as UTF-8.
            const QByteArray text = l.value.toString().toLatin1();
            EXPECT_TRUE(allowed->second.contains(text.toStdString()))
                << l.serial << " line " << l.index << " at " << l.t << ": \"" << text.toStdString() << "\"";
            if (l.serial == 201 && l.index == 0) fuelFlows.insert(l.value.toString());
            ++checked;
        } else if (l.op == "DiscreteLED" || l.op == "OutputState") {
            const auto allowed = lamps.find({l.serial, l.index});
            ASSERT_NE(allowed, lamps.end()) << l.serial << " output " << l.index;
            const bool lit = l.value.isBool() ? l.value.toBool() : l.value.toInt() > 0;
            EXPECT_TRUE(allowed->second.contains(lit)) << l.serial << " output " << l.index << " at " << l.t;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
    // Both records kept arriving through all of it.
    EXPECT_GE(fuelFlows.size(), 2u) << "fuel flows seen: " << fuelFlows.size();

    // The grids at shutdown show one of the records in every display line and every gauge row.
    std::map<int, std::set<std::string>> gauges;  // data row -> "value|adjusted"
    for (const fd::FlightData& received : records) {
        fd::FlightData record = received;
        // "FTIT" writes its scheduled value back into the record, so a poll without a new reply
        // shows the schedule of the schedule: a few polls' worth of each.
        for (int poll = 0; poll < 4; ++poll) {
            const ConfigTable& t = *tables.table(ConfigTableId::GAUGES);
            for (std::size_t row = 0; row + 1 < t.size(); ++row)
                if (const auto cells = gaugeCells(t[row][2], record))
                    gauges[int(row)].insert(cells->value + "|" + cells->adjusted.value_or(""));
        }
    }
    const QJsonArray grids = QJsonDocument::fromJson(readFile(path("g.json"))).object().value("grids").toArray();
    ASSERT_EQ(grids.size(), 13);
    for (const auto& [grid, serial] : {std::pair{3, 201}, std::pair{11, 211}}) {
        const QJsonArray rows = grids.at(grid).toObject().value("rows").toArray();
        for (int row = 1; row + 1 < rows.size(); ++row) {
            const QJsonArray cells = rows.at(row).toArray();
            const int line = cells.at(0).toString().toInt();
            const std::string value = cells.at(3).toString().toLatin1().toStdString();
            const bool shown = texts[std::pair{serial, line}].contains(value);
            EXPECT_TRUE(shown) << "grid " << grid << " row " << row << ": " << value;
        }
    }
    const QJsonArray gaugeRows = grids.at(7).toObject().value("rows").toArray();
    for (const auto& [row, allowed] : gauges) {
        const QJsonArray cells = gaugeRows.at(row + 1).toArray();
        const std::string shown =
            cells.at(3).toString().toLatin1().toStdString() + "|" + cells.at(4).toString().toLatin1().toStdString();
        EXPECT_TRUE(allowed.contains(shown)) << "gauge row " << row + 1 << ": " << shown;
    }
    EXPECT_FALSE(gauges.empty());
}

// The station's reader over a long stream of whole, cut, merged, garbage and near-miss replies: every
// record it stores is one of the two the server sent, field for field.
TEST(GarbledReplyStream, NoStoredReplyHoldsAMisalignedValue)
{
    const std::array<std::string, 2> replies{fd::buildReply(distinctRecord(1), fd::MemoryModel::OF, true),
                                             fd::buildReply(distinctRecord(2), fd::MemoryModel::OF, true)};
    const std::array<fd::FlightData, 2> sent{received(replies[0]), received(replies[1])};
    std::mt19937 random(31);
    fd::ReplyAssembler assembler;
    fd::FlightData record;
    int stored = 0, misaligned = 0, nearMisses = 0;
    constexpr int kResponses = 100000;
    for (int i = 0; i < kResponses; ++i) {
        const std::string& reply = replies[std::size_t(i % 2)];
        std::string bytes;
        switch (std::uniform_int_distribution<int>(0, 5)(random)) {
        case 0: bytes = reply; break;
        case 1: bytes = reply.substr(0, std::uniform_int_distribution<std::size_t>(1, reply.size() - 1)(random)); break;
        case 2: bytes = reply + replies[std::size_t((i + 1) % 2)]; break;
        case 3: {
            bytes.assign(std::uniform_int_distribution<std::size_t>(1, 300)(random), '\r');
            for (char& c : bytes)
                if (std::uniform_int_distribution<int>(0, 3)(random)) c = char(std::uniform_int_distribution<int>(0, 255)(random));
            break;
        }
        default: bytes = nearMiss(reply, random); ++nearMisses; break;
        }
        assembler.append(bytes);
        bool active = false;
        for (fd::ReplyAssembler::Result r; (r = assembler.takeReply(record, active)) != fd::ReplyAssembler::Result::NeedMore;) {
            if (r != fd::ReplyAssembler::Result::Stored) continue;
            ++stored;
            if (!(record == sent[0]) && !(record == sent[1])) ++misaligned;
        }
    }
    std::printf("%d responses (%d near misses): %d replies stored, %d misaligned\n", kResponses, nearMisses, stored,
                misaligned);
    EXPECT_EQ(misaligned, 0);
    EXPECT_GT(stored, kResponses / 4);
}

// ---- Clients that never read -------------------------------------------------------------------

// 1000 clients with the smallest receive buffers ask again and again and never read, beside one
// that reads. Each may hold 256 KiB, so only the budget for all of them together keeps tarvex's
// memory from growing by a quarter of a gigabyte; the reading client is served all along.
TEST_F(FaultRun, ThousandsOfNeverReadingClientsKeepTarvexsMemoryBounded)
{
    setArea({"KIAS=250.5"});
    // The sanitizer's allocator keeps freed memory back, in its quarantine and in its free lists,
    // which never go back to the system unless asked to: as much again as the queues held, more
    // when the machine is busy. With both turned off the figures are the server's own.
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS",
            asan + (asan.isEmpty() ? "" : ":") + "quarantine_size_mb=0:allocator_release_to_os_interval_ms=0");
    const quint16 port = startTarvex();
    qputenv("ASAN_OPTIONS", asan);
    ASSERT_NE(port, 0);
    const auto pid = static_cast<pid_t>(tarvex().processId());
    const long before = suitetest::rssKiB(pid);

    constexpr int kClients = 1000;
    std::vector<int> fds;
    for (int i = 0; i < kClients; ++i) {
        const int fd = suitetest::connectLoopback(port, 4096);
        ASSERT_GE(fd, 0) << i << ": " << std::strerror(errno);
        // Every "Y" its own arrival, so its own request.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        fds.push_back(fd);
    }
    QTcpSocket reader;
    reader.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(reader.waitForConnected(kLimitMs));
    long peak = before;
    int served = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 nextRead = 0;
    while (clock.elapsed() < 8000) {
        for (const int fd : fds) [[maybe_unused]] const auto n = ::send(fd, "Y", 1, MSG_NOSIGNAL);
        peak = std::max(peak, suitetest::rssKiB(pid));
        if (clock.elapsed() >= nextRead) {
            reader.write("Y");
            QByteArray got;
            while (!got.contains("\r250.5\r") && reader.waitForReadyRead(kLimitMs)) got += reader.readAll();
            if (got.contains("\r250.5\r")) ++served;
            nextRead = clock.elapsed() + 200;
        }
        QThread::msleep(1);
    }
    for (const int fd : fds) ::close(fd);
    QThread::msleep(500);
    const long after = suitetest::rssKiB(pid);
    std::printf("%d never-reading clients for 8 s: tarvex RSS %ld KiB before, peak %ld KiB, %ld KiB after; "
                "%d replies to the reading client\n", kClients, before, peak, after, served);
    ASSERT_EQ(tarvex().state(), QProcess::Running);
    EXPECT_GE(served, 10);
    // The queues may hold 16 MiB in all and the sanitizer's own bookkeeping comes on top (about
    // 30 MiB seen in all); without the budget it grew by 74 MiB in the same 8 s, and on.
    EXPECT_LT(peak - before, 64 * 1024) << "KiB";
    EXPECT_TRUE(terminate(tarvex()).exitCode == 0);
}

}  // namespace
}  // namespace faultrun
