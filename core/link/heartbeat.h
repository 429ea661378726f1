#pragma once
#include <string>

namespace ltu {

// The heartbeat thread's body: while a login key is held, one beat about every 36.5 s, with a
// reconnect when the link is found dead; without a key it checks every 2 s and brings a dead link
// back, at most once per beat period.
// Returns only when client_running is false.
void heartbeat_thread();

// One beat's exchange on the link (reconnecting a dead one first): the reply's hex text, empty when
// none came. A beat that cannot be written (a text that is not UTF-8) is reported on standard
// error and sends nothing; the link stays as it is.
std::string heartbeat_exchange(const std::string& key, const std::string& tunnel);

// Acts on a beat's reply (hex text): "-2" drops the key, but only when `sent_key`, the key the beat
// carried, is still the one held; "-5" stops every tunnel; any code but "0" shows the message.
void handle_heartbeat_reply(const std::string& reply_hex, const std::string& sent_key);

}  // namespace ltu
