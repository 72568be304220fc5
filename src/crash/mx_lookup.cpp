/*
 * Asks DNS for the mail exchanger of a mail address and returns the first one the answer names.
 * FindMXHost cuts out the domain, copies the override servers under their lock, queries up to
 * three times and hands the raw answer to MXHostFromAnswer. A change made by SetMXLookupServers
 * therefore does not reach a look-up that has already taken its copy. A search without a result
 * ends in an EZidezoSocketError.
 */
#include "crash/mx_lookup.h"

#include <mutex>

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include "crash/smtp_client.h"

namespace quorvel::crash {

namespace {

std::mutex serversLock;
std::vector<std::pair<std::string, std::uint16_t>> overrideServers;

} // namespace

void SetMXLookupServers(std::vector<std::pair<std::string, std::uint16_t>> servers) {
    std::lock_guard guard(serversLock);
    overrideServers = std::move(servers);
}

std::string MXHostFromAnswer(const std::uint8_t* answer, std::size_t length) {
    ns_msg message{};
    if (answer == nullptr || ns_initparse(answer, static_cast<int>(length), &message) != 0)
        return {};
    const int count = ns_msg_count(message, ns_s_an);
    for (int i = 0; i < count; ++i) {
        ns_rr record{};
        if (ns_parserr(&message, ns_s_an, i, &record) != 0) return {};
        // Fewer than three bytes cannot hold the two-byte preference and a name.
        if (ns_rr_type(record) != ns_t_mx || ns_rr_rdlen(record) < 3) continue;
        char name[NS_MAXDNAME] = {};
        // The exchange name follows the two-byte preference.
        if (ns_name_uncompress(ns_msg_base(message), ns_msg_end(message), ns_rr_rdata(record) + 2,
                               name, sizeof name) < 0)
            continue;
        if (name[0] != '\0') return name;
    }
    return {};
}

std::string FindMXHost(const std::string& address, int timeoutMs) {
    const auto at = address.find('@');
    std::string domain = at == std::string::npos ? address : address.substr(at + 1);
    while (!domain.empty() && (domain.back() == '>' || domain.back() == ' '))
        domain.pop_back();
    std::vector<std::pair<std::string, std::uint16_t>> servers;
    {
        std::lock_guard guard(serversLock);
        servers = overrideServers;
    }
    const int perTry = (timeoutMs + 150) / 3;
    for (int attempt = 0; attempt < 3 && !domain.empty(); ++attempt) {
        struct __res_state state {};
        if (res_ninit(&state) != 0) break;
        // The resolver takes whole seconds, at least one: 8700 ms give 2950 a try, so 2 s at first
        // and 3 s (from 3050 ms) on the second attempt.
        state.retrans = std::max(1, (perTry + 100 * attempt) / 1000);
        state.retry = 1;
        if (!servers.empty()) {
            state.nscount = 0;
            for (const auto& [host, port] : servers) {
                if (state.nscount >= MAXNS) break;
                sockaddr_in& server = state.nsaddr_list[state.nscount];
                server = {};
                server.sin_family = AF_INET;
                server.sin_port = htons(port);
                // An entry that is no IPv4 address is not counted, so the next one overwrites its
                // slot.
                if (inet_pton(AF_INET, host.c_str(), &server.sin_addr) == 1) ++state.nscount;
            }
        }
        std::uint8_t answer[NS_PACKETSZ * 4];
        const int length =
            res_nquery(&state, domain.c_str(), ns_c_in, ns_t_mx, answer, sizeof answer);
        res_nclose(&state);
        if (length > 0) {
            const std::string host = MXHostFromAnswer(answer, static_cast<std::size_t>(length));
            if (!host.empty()) return host;
            break; // an answer without an MX record will not change on a retry
        }
    }
    // An empty domain comes straight here without a query.
    throw EZidezoSocketError("Cannot resolve the \"" + domain + "\" MX record.");
}

} // namespace quorvel::crash
