#pragma once
// Drives the window front end's tool windows from a test: an owner window standing in for the
// main window, message boxes answered from a second thread, list boxes read, screenshots taken.
#include <functional>
#include <string>
#include <vector>

#include "core/base/win32.h"
#include "../temp_folder.h"

// Dispatches whatever the test thread's windows have queued, for about `ms` milliseconds.
void pump_messages(int ms = 50);

// Runs `action` on the test thread; when it opens a message box (titled "岚途", of this process),
// a second thread reads the box's text and presses OK. Returns that text, or the empty text when
// no box came within the action.
std::wstring answer_message_box(const std::function<void()>& action, const std::wstring& screenshot = {});

struct TopLevelWindow {
    HWND window;
    bool own;  // belongs to this process
    std::wstring class_name;
    std::wstring title;
};
// The top-level windows that `wanted` picks. Sends no message to them, so it may run on another
// thread while the test thread is blocked.
std::vector<HWND> top_level_windows(const std::function<bool(const TopLevelWindow&)>& wanted);

// The top-level windows of this process with the given class.
std::vector<HWND> windows_of_class(const wchar_t* class_name);

std::vector<std::wstring> list_box_rows(HWND list);
std::wstring control_text(HWND window, int id);

// Clicks a button control (BM_CLICK, which sends its WM_COMMAND to the window).
void click(HWND window, int id);

// Saves what the screen shows of the window to <build folder>\screenshots\<name>.bmp.
void save_screenshot(HWND window, const std::wstring& name);

// A test with an owner window (the main window's stand-in) of 1200 by 800 at (100, 60).
class WithOwnerWindow : public InTempFolder {
protected:
    void SetUp() override;
    void TearDown() override;
    // Opens a tool window through its entry point; returns it when exactly one of its class exists.
    HWND open_tool(void (*open)(HWND owner), const wchar_t* class_name);
    HWND owner_ = nullptr;
};
