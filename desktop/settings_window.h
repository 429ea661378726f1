#pragma once
// The settings window ("文件" > "设置"): the local port kept in config.ini under local_port,
// starting with Windows, and the page zoom (100 %, 125 %, 150 %, applied at once).
#include "core/base/win32.h"

namespace ltu {

// Opens the settings window over `owner`, or brings the open one to the front. Window thread.
void open_settings_window(HWND owner);

// Control ids (the tests drive the window by them).
enum SettingsControl : int {
    kSettingsPortEdit = 5001,
    kSettingsAutostartBox = 5002,
    kSettingsSave = 5003,
    kSettingsCancel = 5004,
    kSettingsZoom100 = 5005,
    kSettingsZoom125 = 5006,
    kSettingsZoom150 = 5007,
};

}  // namespace ltu
