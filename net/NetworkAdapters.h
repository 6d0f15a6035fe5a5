#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

/// The gateway of an interface that has none.
inline constexpr const char* kNoGateway = "0.0.0.0";

/// One network interface as the address lookup sees it.
struct NetworkAdapter
{
    std::string name;
    std::vector<unsigned char> hardwareAddress; ///< may be shorter or longer than 6 bytes
    std::string gateway;                        ///< dotted IPv4 text, "0.0.0.0" when none
};

/// Lists the interfaces in system order. Replaceable so tests can stage any machine;
/// passing an empty function restores the system's list.
void SetNetworkAdapterSource(std::function<std::vector<NetworkAdapter>()> source);
std::vector<NetworkAdapter> ListNetworkAdapters();

/// One interface's default gateway as found in the kernel's routing table.
struct DefaultGateway
{
    std::string interfaceName;
    std::string gateway; ///< dotted IPv4 text
};

/// The default gateways in the text of /proc/net/route, at most one per interface (its
/// first default route that names a gateway), in table order. Lines that do not parse
/// are skipped.
std::vector<DefaultGateway> ParseDefaultGateways(std::string_view routeTable);
