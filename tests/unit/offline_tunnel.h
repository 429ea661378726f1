#pragma once
// The working folder and settings for an offline tunnel start against the carried frp client
// stand-in, for tests that start tunnels through the real code.

// Writes lib\frp.exe and config.ini into the current folder (which must hold a lib folder) and
// sets the offline settings and the user's node data: proxy "mc", remote port 30001. Uses gtest
// assertions.
void prepare_offline_tunnel();
