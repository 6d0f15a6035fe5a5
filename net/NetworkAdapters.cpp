#include "net/NetworkAdapters.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace
{
constexpr const char* kRouteTablePath = "/proc/net/route";

/// The replaceable source of the list. Sessions are built during static initialisation,
/// so it lives in a function-local static that exists before its first use.
struct AdapterSourceSettings
{
    std::mutex mutex;
    std::function<std::vector<NetworkAdapter>()> source;
};

AdapterSourceSettings& AdapterSource()
{
    static AdapterSourceSettings settings;
    return settings;
}

std::string DottedAddress(uint32_t networkOrderAddress)
{
    in_addr address{};
    address.s_addr = networkOrderAddress;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address, text, sizeof text) == nullptr)
        return kNoGateway;
    return text;
}

bool ParseHex32(std::string_view text, uint32_t& value)
{
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 16);
    return error == std::errc() && stop == end;
}

std::vector<NetworkAdapter> SystemNetworkAdapters()
{
    std::vector<NetworkAdapter> adapters;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return adapters;
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> holder(list, &::freeifaddrs);

    // Link-level entries carry the hardware address and the interface index.
    std::vector<std::pair<int, NetworkAdapter>> indexed;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET ||
            entry->ifa_name == nullptr)
            continue;
        sockaddr_ll link{};
        std::memcpy(&link, entry->ifa_addr, sizeof link);
        NetworkAdapter adapter;
        adapter.name = entry->ifa_name;
        const std::size_t length = std::min<std::size_t>(link.sll_halen, sizeof link.sll_addr);
        adapter.hardwareAddress.assign(link.sll_addr, link.sll_addr + length);
        adapter.gateway = kNoGateway;
        indexed.emplace_back(link.sll_ifindex, std::move(adapter));
    }
    std::stable_sort(indexed.begin(), indexed.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });

    std::ifstream routeFile(kRouteTablePath);
    const std::string routeTable((std::istreambuf_iterator<char>(routeFile)),
                                 std::istreambuf_iterator<char>());
    const std::vector<DefaultGateway> gateways = ParseDefaultGateways(routeTable);

    adapters.reserve(indexed.size());
    for (auto& indexedAdapter : indexed) {
        // A plain reference, not a structured binding: the lambda below captures it, and
        // capturing a structured binding is a C++20 rule that clang 14 does not know yet.
        NetworkAdapter& adapter = indexedAdapter.second;
        const auto found = std::find_if(gateways.begin(), gateways.end(), [&](const auto& entry) {
            return entry.interfaceName == adapter.name;
        });
        if (found != gateways.end())
            adapter.gateway = found->gateway;
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}
} // namespace

void SetNetworkAdapterSource(std::function<std::vector<NetworkAdapter>()> source)
{
    AdapterSourceSettings& settings = AdapterSource();
    const std::lock_guard lock(settings.mutex);
    settings.source = std::move(source);
}

std::vector<NetworkAdapter> ListNetworkAdapters()
{
    std::function<std::vector<NetworkAdapter>()> source;
    {
        AdapterSourceSettings& settings = AdapterSource();
        const std::lock_guard lock(settings.mutex);
        source = settings.source;
    }
    return source ? source() : SystemNetworkAdapters();
}

std::vector<DefaultGateway> ParseDefaultGateways(std::string_view routeTable)
{
    // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask ... The addresses
    // are the kernel's network-order words printed as host integers, so on the host that
    // wrote them they go straight back into an in_addr.
    std::vector<DefaultGateway> gateways;
    std::istringstream lines{std::string(routeTable)};
    std::string line;
    bool header = true;
    while (std::getline(lines, line)) {
        if (header) {
            header = false;
            continue;
        }
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, references, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> references >> use >> metric >>
              mask))
            continue;
        uint32_t destinationValue = 0, gatewayValue = 0, maskValue = 0;
        if (!ParseHex32(destination, destinationValue) || !ParseHex32(gateway, gatewayValue) ||
            !ParseHex32(mask, maskValue))
            continue;
        if (destinationValue != 0 || maskValue != 0 || gatewayValue == 0)
            continue;
        const bool known =
            std::any_of(gateways.begin(), gateways.end(),
                        [&](const DefaultGateway& entry) { return entry.interfaceName == name; });
        if (!known)
            gateways.push_back({name, DottedAddress(gatewayValue)});
    }
    return gateways;
}
