// The network simulation: a slower, thinner link in front of a peer's sends. Messages on
// made connections wait in one queue ordered by the time they are due; the network thread
// releases them as they fall due and as the bandwidth budget allows.
#include "External/NetworkKit/NetworkPeerImpl.h"

#include <cmath>

namespace
{
// The budget never saves up more than a tenth of a second of bandwidth (at least one
// datagram's worth): an idle link does not let a later burst through at loopback speed.
double BurstBytes(double bytesPerSecond)
{
    return std::max(bytesPerSecond * 0.1, 1500.0);
}
} // namespace

void NetworkPeer::Impl::SendOnConnection(Connection* connection, UInt8 channel, enet_uint32 flags, const UInt8* data,
                                         UInt32 length)
{
    // The handshake and the close are not delayed: only a made connection is the simulated link.
    if (!SimulatorActive() || connection->state != Connection::kConnected)
    {
        Transmit(connection, channel, flags, data, length);
        return;
    }
    UInt64 due = SchedulerMicroseconds() + (UInt64)simulatedExtraPing * 1000u;
    if (simulatedVariance > 0)
        due += (UInt64)(jitter() % ((UInt32)simulatedVariance * 1000u + 1));
    // Ordered and sequenced channels must not overtake themselves; the unsequenced channel may.
    if (channel != kUnreliableChannel)
    {
        due = std::max(due, connection->lastSimulatedDue[channel]);
        connection->lastSimulatedDue[channel] = due;
    }
    SimulatedSend entry{due, connection, channel, flags, std::vector<UInt8>(data, data + length)};
    auto at = std::upper_bound(simulated.begin(), simulated.end(), due,
                               [](UInt64 d, const SimulatedSend& s) { return d < s.due; });
    simulated.insert(at, std::move(entry));
}

void NetworkPeer::Impl::ReleaseSimulated(UInt64 now)
{
    const double bytesPerSecond = simulatedBitsPerSecond / 8.0;
    const double burst = BurstBytes(bytesPerSecond);
    if (bytesPerSecond > 0.0)
        simulatedBudget = std::min(simulatedBudget + (double)(now - simulatedBudgetTime) * bytesPerSecond / 1e6, burst);
    simulatedBudgetTime = now;
    nextWaitMs = sleepMs;
    while (!simulated.empty() && simulated.front().due <= now)
    {
        SimulatedSend& head = simulated.front();
        // A message larger than the burst goes once the budget is full and leaves a debt that
        // later messages wait out: the rate holds and no message waits forever.
        const double needed = std::min((double)head.data.size(), burst);
        if (bytesPerSecond > 0.0 && simulatedBudget < needed)
        {
            if ((head.flags & ENET_PACKET_FLAG_RELIABLE) != 0)
            {
                const double waitMs = std::ceil((needed - simulatedBudget) * 1000.0 / bytesPerSecond);
                nextWaitMs = (int)std::clamp(waitMs, 1.0, (double)sleepMs);
                return;
            }
            head.connection->statistics.messagesDroppedBySimulator++;
            simulated.pop_front();
            continue;
        }
        if (bytesPerSecond > 0.0)
            simulatedBudget -= (double)head.data.size();
        Transmit(head.connection, head.channel, head.flags, head.data.data(), (UInt32)head.data.size());
        simulated.pop_front();
    }
    if (!simulated.empty())
        nextWaitMs = (int)std::clamp<UInt64>((simulated.front().due - now + 999) / 1000, 1, (UInt64)sleepMs);
}

void NetworkPeer::Impl::FlushSimulated(Connection* connection)
{
    for (auto it = simulated.begin(); it != simulated.end();)
    {
        if (connection != nullptr && it->connection != connection)
        {
            ++it;
            continue;
        }
        Transmit(it->connection, it->channel, it->flags, it->data.data(), (UInt32)it->data.size());
        it = simulated.erase(it);
    }
}

void NetworkPeer::ApplyNetworkSimulator(double maxBitsPerSecond, UInt16 extraPingMs, UInt16 varianceMs)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    m->simulatedBitsPerSecond = maxBitsPerSecond > 0.0 ? maxBitsPerSecond : 0.0;
    m->simulatedExtraPing = extraPingMs;
    m->simulatedVariance = varianceMs;
    m->simulatedBudget = 0.0;
    m->simulatedBudgetTime = SchedulerMicroseconds();
    if (!m->SimulatorActive() && m->host != nullptr)
    {
        m->FlushSimulated(nullptr);
        m->Wake();
    }
}

bool NetworkPeer::IsNetworkSimulatorActive() const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->SimulatorActive();
}
