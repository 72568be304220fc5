#pragma once

// Finding the mail exchanger of a recipient's domain, for the mail mode that delivers straight to
// it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::crash {

// The mail exchanger of the domain after the at sign of the address. Raises EZidezoSocketError
// with "Cannot resolve the "<domain>" MX record." when no server answers with one.
std::string FindMXHost(const std::string& address, int timeoutMs);

// The host of the first MX record of a DNS answer (not the one of lowest preference); empty when
// the answer holds none or is damaged.
std::string MXHostFromAnswer(const std::uint8_t* answer, std::size_t length);

// The DNS servers to ask (IPv4 address and port) in place of the system's; empty restores them.
void SetMXLookupServers(std::vector<std::pair<std::string, std::uint16_t>> servers);

} // namespace quorvel::crash
