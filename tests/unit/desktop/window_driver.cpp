/*
 * Drives real windows from the test's own thread: it delivers their messages, reads their
 * controls, presses their buttons and saves pictures of them. Those windows react to posted
 * messages only while that thread pumps, so opening a tool is followed by pump_messages. A message
 * box blocks the thread, and answer_message_box therefore leaves the answer to a second one.
 * Windows are found by one search over all top-level windows, which the fixture also uses to
 * return the tool it opened.
 */
#include "window_driver.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// The static control that holds a message box's text.
constexpr int kMessageBoxTextId = 0xFFFF;

// "#32770" is the system's class for dialogs, so the title and the process narrow it to this
// program's own boxes.
HWND find_message_box() {
    std::vector<HWND> boxes = top_level_windows([](const TopLevelWindow& w) {
        return w.own && w.class_name == L"#32770" && w.title == L"岚途" && IsWindowVisible(w.window);
    });
    return boxes.empty() ? nullptr : boxes.front();
}

}  // namespace

void pump_messages(int ms) {
    // The tick count wraps at 2^32, so the loop tests the signed difference: from 0xFFFFFFF0, 100
    // ms gives 0x54, and the subtraction still yields 100. The body runs once even for 0 ms.
    DWORD until = GetTickCount() + static_cast<DWORD>(ms);
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    } while (static_cast<int>(until - GetTickCount()) > 0);
}

std::wstring answer_message_box(const std::function<void()>& action, const std::wstring& screenshot) {
    std::atomic<bool> done{false};
    std::wstring text;
    // Needed because the action does not return while its box is open. One box is answered per
    // call; a second one would keep the action waiting.
    std::thread answerer([&] {
        while (!done) {
            if (HWND box = find_message_box()) {
                Sleep(150);  // let it draw
                wchar_t buffer[512] = {};
                // The box's own modal loop answers this request from the other thread. Text beyond
                // 511 characters is cut.
                GetDlgItemTextW(box, kMessageBoxTextId, buffer, 512);
                text = buffer;
                if (!screenshot.empty()) save_screenshot(box, screenshot);
                PostMessageW(box, WM_COMMAND, IDOK, 0);
                return;
            }
            Sleep(20);
        }
    });
    action();
    // Ends the search when no box came up; the text is then empty. It is read only after the join,
    // so the two threads never touch it at once.
    done = true;
    answerer.join();
    return text;
}

std::vector<HWND> top_level_windows(const std::function<bool(const TopLevelWindow&)>& wanted) {
    struct Search {
        const std::function<bool(const TopLevelWindow&)>& wanted;
        std::vector<HWND> found;
    } search{wanted, {}};
    // EnumWindows takes a plain function pointer, so the lambda captures nothing and gets the
    // search through its LPARAM. The call returns only when the enumeration is over, which keeps
    // the referenced predicate alive.
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            wchar_t cls[64] = {}, title[128] = {};
            GetClassNameW(window, cls, 64);
            // InternalGetWindowText sends no message: the owning thread may be blocked.
            InternalGetWindowText(window, title, 128);
            if (s->wanted(TopLevelWindow{window, pid == GetCurrentProcessId(), cls, title})) s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> windows_of_class(const wchar_t* class_name) {
    return top_level_windows([&](const TopLevelWindow& w) { return w.own && w.class_name == class_name; });
}

std::vector<std::wstring> list_box_rows(HWND list) {
    std::vector<std::wstring> rows;
    LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // The length leaves out the closing null that LB_GETTEXT writes, hence one character more
        // here and the trim afterwards.
        LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        std::wstring row(static_cast<size_t>(length) + 1, L'\0');
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(row.data()));
        row.resize(static_cast<size_t>(length));
        rows.push_back(row);
    }
    return rows;
}

std::wstring control_text(HWND window, int id) {
    HWND control = GetDlgItem(window, id);
    int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    // The reported length may exceed the real one, so the text is cut to the count actually
    // copied.
    text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), length + 1)));
    return text;
}

// Returns only after the button's handler has finished; a button that shows a message box must be
// clicked inside answer_message_box.
void click(HWND window, int id) { SendMessageW(GetDlgItem(window, id), BM_CLICK, 0, 0); }

// Copies the window's rectangle from the screen, so whatever lies over the window is in the
// picture too.
void save_screenshot(HWND window, const std::wstring& name) {
    RECT rect{};
    if (!GetWindowRect(window, &rect)) return;
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A positive height stores the rows bottom-up, the usual order in a BMP file, so the bits can
    // be written as they are.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    // GDI may batch its calls; the copy must be complete before the bits are read directly.
    GdiFlush();
    // Rows are padded to a multiple of four bytes: a width of 381 needs 1143 bytes and takes 1144.
    DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    DWORD image_size = stride * static_cast<DWORD>(height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    file.bfSize = file.bfOffBits + image_size;
    info.bmiHeader.biSizeImage = image_size;
    std::wstring folder = program_folder() + L"\\screenshots";
    CreateDirectoryW(folder.c_str(), nullptr);
    std::ofstream out(std::filesystem::path(folder + L"\\" + name + L".bmp"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    out.write(static_cast<const char*>(bits), image_size);
    // A bitmap cannot be deleted while it is selected into a device context.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

void WithOwnerWindow::SetUp() {
    InTempFolder::SetUp();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH));
    wc.lpszClassName = L"LTUTestOwner";
    // The class outlives the test, so later registrations in the same process fail and the
    // existing class is used; the result is ignored for that reason.
    RegisterClassW(&wc);
    owner_ = CreateWindowExW(0, L"LTUTestOwner", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 60, 1200, 800,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(owner_, nullptr);
    pump_messages();
}

void WithOwnerWindow::TearDown() {
    // Owned windows go with their owner.
    DestroyWindow(owner_);
    pump_messages();
    InTempFolder::TearDown();
}

// Gives the window only if exactly one of that class exists afterwards, so a tool that failed to
// open and one that opened twice both yield nullptr.
HWND WithOwnerWindow::open_tool(void (*open)(HWND owner), const wchar_t* class_name) {
    open(owner_);
    pump_messages();
    std::vector<HWND> windows = windows_of_class(class_name);
    return windows.size() == 1 ? windows[0] : nullptr;
}
