// The stream sockets over real loopback, and the fake's descriptor table.
#include "platform/stream_sockets.h"
#include "testing/fake_stream_sockets.h"
#include "testing/loopback_socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using platform::SocketAddress;
using platform::SocketEvent;

int connectTo(std::uint16_t port)
{
    const int fd = suitetest::connectLoopback(port);
    EXPECT_GE(fd, 0);
    return fd;
}

// The ready sockets, as a list of (fd, readable, writable), once the kernel reports any (on a
// loaded machine loopback traffic can take a while to land).
std::vector<SocketEvent> readyNow(platform::StreamSockets& s)
{
    std::array<SocketEvent, 16> events;
    int n = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((n = s.ready(events)) == 0 && std::chrono::steady_clock::now() < deadline) ::usleep(1000);
    return {events.begin(), events.begin() + n};
}

TEST(PosixStreamSockets, ListenAcceptReadWriteAndTheEnd)
{
    platform::PosixStreamSockets s;
    ASSERT_GE(s.wakeDescriptor(), 0);
    const int listener = s.listen(SocketAddress::ipv4(INADDR_LOOPBACK, 0), false, 16);
    ASSERT_GE(listener, 0) << -listener;
    SocketAddress at;
    ASSERT_EQ(s.localAddress(listener, at), 0);
    EXPECT_NE(at.port, 0);
    EXPECT_EQ(s.listen(at, false, 16), -EADDRINUSE);
    ASSERT_EQ(s.watch(listener, true, false), 0);
    std::array<SocketEvent, 4> none;
    EXPECT_EQ(s.ready(none), 0) << "nothing waits yet";
    SocketAddress peer;
    EXPECT_EQ(s.accept(listener, peer), -EAGAIN);

    const int client = connectTo(at.port);
    auto ready = readyNow(s);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].fd, listener);
    EXPECT_TRUE(ready[0].readable);
    const int conn = s.accept(listener, peer);
    ASSERT_GE(conn, 0);
    EXPECT_EQ(peer.bytes[0], 127);
    EXPECT_NE(peer.port, 0);
    ASSERT_EQ(s.watch(conn, true, false), 0);
    EXPECT_EQ(s.ready(none), 0) << "a connection that sent nothing is not ready";

    ASSERT_EQ(::send(client, "Y", 1, 0), 1);
    ready = readyNow(s);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].fd, conn);
    EXPECT_TRUE(ready[0].readable);
    EXPECT_FALSE(ready[0].writable) << "room is reported only when asked for";
    char buf[8];
    EXPECT_EQ(s.receive(conn, buf, sizeof buf), 1);
    EXPECT_EQ(s.receive(conn, buf, sizeof buf), -EAGAIN);
    EXPECT_EQ(s.send(conn, "ok", 2), 2);
    EXPECT_EQ(::recv(client, buf, sizeof buf, 0), 2);

    ASSERT_EQ(s.watch(conn, false, true), 0);
    ready = readyNow(s);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_TRUE(ready[0].writable);
    ASSERT_EQ(s.watch(conn, true, false), 0);

    ::close(client);
    ready = readyNow(s);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_TRUE(ready[0].readable);
    EXPECT_EQ(s.receive(conn, buf, sizeof buf), 0) << "the client's end";
    s.close(conn);
    EXPECT_EQ(s.ready(none), 0) << "a closed socket leaves the set";
    s.close(listener);
}

TEST(PosixStreamSockets, PlaceholdersAndTheLimit)
{
    platform::PosixStreamSockets s;
    EXPECT_GT(s.descriptorLimit(), 3);
    const int p = s.openPlaceholder();
    ASSERT_GE(p, 0);
    s.close(p);
}

// The fake hands out the lowest free descriptor below its limit; at the limit a waiting connection
// stays waiting, as in the kernel's backlog, until a descriptor frees.
TEST(FakeStreamSockets, DescriptorTableAndWaitingConnections)
{
    platform::FakeStreamSockets s{6};
    const int listener = s.listen(SocketAddress::ipv4(INADDR_LOOPBACK, 0), false, 16);
    EXPECT_EQ(listener, 3);
    const int a = s.take();
    const int b = s.take();
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(s.take(), -EMFILE);
    ASSERT_EQ(s.watch(listener, true, false), 0);
    const int ticket = s.connect();
    SocketAddress peer;
    EXPECT_EQ(s.accept(listener, peer), -EMFILE);
    EXPECT_EQ(s.serverSide(ticket), -1);
    s.release(a);
    const int conn = s.accept(listener, peer);
    EXPECT_EQ(conn, a) << "the lowest free one";
    EXPECT_EQ(s.serverSide(ticket), conn);
    EXPECT_EQ(s.accept(listener, peer), -EAGAIN);
}

}  // namespace
