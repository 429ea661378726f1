#pragma once
// Minecraft LAN announcements: one thread per announced network name sends the game's LAN
// announcement datagram to a given IPv4 address on UDP port 4445 about once a second, so that
// players on an EasyTier network find the host's server in their LAN list.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/base/unique_handle.h"

namespace ltu {

constexpr unsigned short lan_announcement_port = 4445;

// One announcement, shared by the table and its thread.
struct BroadcastThreadInfo {
    bool stop_requested = false;        // guarded by broadcast_mutex
    UniqueHandle thread_handle;
    std::string network_name;
    int client_port = 0;                // 1..65535
    std::string broadcast_address;      // dotted IPv4
};

extern std::mutex broadcast_mutex;      // broadcast_threads and every record's stop_requested
extern std::map<std::string, std::shared_ptr<BroadcastThreadInfo>> broadcast_threads;

// True for an IPv4 address in dotted form: four decimal numbers 0..255 without leading zeros.
bool is_dotted_ipv4(const std::string& text);

// The datagram: "[MOTD]岚途速度快 联机就用岚途 - NAME[/MOTD][AD]PORT[/AD]".
std::string make_lan_announcement(const std::string& network_name, int client_port);

// Starts the announcement; false (with the reason on standard error) for an empty name, a port
// outside 1..65535, an address that is not dotted IPv4, a name already announced, or no thread.
bool start_broadcast(const std::string& network_name, int client_port, const std::string& broadcast_address);
// Asks the name's thread to stop and waits up to 5 s for it; false when the name is not announced.
bool stop_broadcast(const std::string& network_name);
void stop_all_broadcasts();
// Name -> {broadcast_address, client_port, network_name, status ("running" or "stopping")}.
std::map<std::string, std::map<std::string, std::string>> list_broadcasts();

// Sends one datagram (Winsock and the socket are opened and closed around it); failures printed.
void send_lan_announcement(int client_port, const std::string& network_name, const std::string& broadcast_address);

}  // namespace ltu
