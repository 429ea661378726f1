// window_probe: lets the window tests look at and drive another program's windows in the same
// wine prefix. Each argument is one command; each command prints one line (UTF-8):
//   find CLASS                 first top-level window of the class, or 0
//   windows CLASS              every top-level window of the class: "hwnd visible title|..."
//   child HWND CLASS           first descendant window of the class, or 0
//   text HWND                  the window's text
//   visible HWND               1 or 0
//   rect HWND                  "left top right bottom" of the window
//   post HWND MSG WPARAM LPARAM   PostMessageW; numbers in C notation (0x.. allowed)
//   send HWND MSG WPARAM LPARAM   SendMessageTimeoutW (5 s); prints the result
//   answers HWND [MSG]         MSG (default WM_NULL) through SendMessageTimeoutW (5 s): "1 MS" when
//                              answered (MS the milliseconds it took), "0 MS" when not
//   copydata HWND TEXT...      WM_COPYDATA with the rest of the command as UTF-8 bytes
//   boxes                      every visible message box: "hwnd<TAB>title<TAB>text|..."
//   click HWND                 BM_CLICK (posted)
//   cursor X Y                 moves the mouse pointer to the screen point and waits (up to 20 s)
//                              until the display has it there too: 1 when it has, 0 when not
//   watch CLASS MS             prints "ready" at once, then waits up to MS milliseconds for a visible
//                              top-level window of the class: the wall-clock time (Unix epoch, ms)
//                              at which it was first seen visible, or 0
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring wide(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

HWND hwnd_of(const std::string& s) { return reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::strtoull(s.c_str(), nullptr, 0))); }
UINT_PTR number(const std::string& s) { return static_cast<UINT_PTR>(std::strtoull(s.c_str(), nullptr, 0)); }
std::string hwnd_text(HWND h) { return std::to_string(reinterpret_cast<UINT_PTR>(h)); }

std::wstring window_text(HWND h) {
    wchar_t buf[2048] = L"";
    DWORD_PTR got = 0;
    SendMessageTimeoutW(h, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 5000, &got);
    return buf;
}

std::wstring class_of(HWND h) {
    wchar_t buf[256] = L"";
    GetClassNameW(h, buf, 256);
    return buf;
}

std::vector<HWND> top_level(const std::wstring& cls) {
    struct Ctx { std::wstring cls; std::vector<HWND> found; } ctx{cls, {}};
    EnumWindows([](HWND h, LPARAM lp) -> BOOL {
        auto* c = reinterpret_cast<Ctx*>(lp);
        if (class_of(h) == c->cls) c->found.push_back(h);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&ctx));
    return ctx.found;
}

HWND descendant(HWND parent, const std::wstring& cls) {
    struct Ctx { std::wstring cls; HWND found; } ctx{cls, nullptr};
    EnumChildWindows(parent, [](HWND h, LPARAM lp) -> BOOL {
        auto* c = reinterpret_cast<Ctx*>(lp);
        if (class_of(h) == c->cls) { c->found = h; return FALSE; }
        return TRUE;
    }, reinterpret_cast<LPARAM>(&ctx));
    return ctx.found;
}

std::string run(const std::string& line) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::vector<std::string> a;
    for (std::string t; in >> t;) a.push_back(t);
    auto arg = [&](size_t i) { return i < a.size() ? a[i] : std::string("0"); };
    if (cmd == "find") {
        auto all = top_level(wide(arg(0)));
        return hwnd_text(all.empty() ? nullptr : all.front());
    }
    if (cmd == "windows") {
        std::string out;
        for (HWND h : top_level(wide(arg(0)))) {
            if (!out.empty()) out += "|";
            out += hwnd_text(h) + " " + (IsWindowVisible(h) ? "1" : "0") + " " + utf8(window_text(h));
        }
        return out;
    }
    if (cmd == "child") return hwnd_text(descendant(hwnd_of(arg(0)), wide(arg(1))));
    if (cmd == "text") return utf8(window_text(hwnd_of(arg(0))));
    if (cmd == "visible") return IsWindowVisible(hwnd_of(arg(0))) ? "1" : "0";
    if (cmd == "rect") {
        RECT r{};
        GetWindowRect(hwnd_of(arg(0)), &r);
        return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " + std::to_string(r.bottom);
    }
    if (cmd == "post") {
        return PostMessageW(hwnd_of(arg(0)), static_cast<UINT>(number(arg(1))), number(arg(2)),
                            static_cast<LPARAM>(number(arg(3)))) ? "1" : "0";
    }
    if (cmd == "send") {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(hwnd_of(arg(0)), static_cast<UINT>(number(arg(1))), number(arg(2)),
                            static_cast<LPARAM>(number(arg(3))), SMTO_ABORTIFHUNG, 5000, &result);
        return std::to_string(result);
    }
    if (cmd == "answers") {
        DWORD_PTR result = 0;
        const ULONGLONG start = GetTickCount64();
        const bool answered = SendMessageTimeoutW(hwnd_of(arg(0)), a.size() > 1 ? static_cast<UINT>(number(a[1])) : WM_NULL, 0, 0,
                                                  SMTO_ABORTIFHUNG, 5000, &result) != 0;
        return std::string(answered ? "1 " : "0 ") + std::to_string(GetTickCount64() - start);
    }
    if (cmd == "cursor") {
        // Wine moves its own idea of the pointer at once and asks the X server to follow, which a
        // busy X server does late, or not at all while another program still holds the pointer;
        // a read of the position more than 100 ms after the last move asks the X server. Until
        // that finds the pointer in place, the move is asked again (by way of where it is, since
        // wine asks the X server nothing for a move to where it thinks the pointer already is).
        const POINT to{static_cast<LONG>(std::strtol(arg(0).c_str(), nullptr, 0)),
                       static_cast<LONG>(std::strtol(arg(1).c_str(), nullptr, 0))};
        const ULONGLONG deadline = GetTickCount64() + 20000;
        SetCursorPos(to.x, to.y);
        for (;;) {
            Sleep(200);
            POINT at{};
            if (GetCursorPos(&at) && at.x == to.x && at.y == to.y) return "1";
            if (GetTickCount64() >= deadline) return "0";
            SetCursorPos(at.x, at.y);
            SetCursorPos(to.x, to.y);
        }
    }
    if (cmd == "watch") {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        const std::wstring cls = wide(arg(0));
        const ULONGLONG deadline = GetTickCount64() + number(arg(1));
        while (GetTickCount64() < deadline) {
            HWND h = FindWindowW(cls.c_str(), nullptr);
            if (h && IsWindowVisible(h)) {
                FILETIME ft;
                GetSystemTimePreciseAsFileTime(&ft);
                ULARGE_INTEGER t{.LowPart = ft.dwLowDateTime, .HighPart = ft.dwHighDateTime};
                return std::to_string((t.QuadPart - 116444736000000000ULL) / 10000);
            }
            Sleep(2);
        }
        return "0";
    }
    if (cmd == "click") return PostMessageW(hwnd_of(arg(0)), BM_CLICK, 0, 0) ? "1" : "0";
    if (cmd == "copydata") {
        size_t at = line.find(arg(0)) + arg(0).size() + 1;
        std::string text = at < line.size() ? line.substr(at) : "";
        COPYDATASTRUCT cds{0, static_cast<DWORD>(text.size()), text.data()};
        DWORD_PTR result = 0;
        SendMessageTimeoutW(hwnd_of(arg(0)), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG, 5000, &result);
        return std::to_string(result);
    }
    if (cmd == "boxes") {
        std::string out;
        for (HWND h : top_level(L"#32770")) {
            if (!IsWindowVisible(h)) continue;
            std::wstring text;
            for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                if (class_of(c) == L"Static" && !window_text(c).empty()) text += window_text(c);
            }
            if (!out.empty()) out += "|";
            std::string t = utf8(text);
            for (char& ch : t) if (ch == '\n' || ch == '\r') ch = ' ';
            out += hwnd_text(h) + "\t" + utf8(window_text(h)) + "\t" + t;
        }
        return out;
    }
    return "?";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string out = run(utf8(argv[i])) + "\n";
        fwrite(out.data(), 1, out.size(), stdout);
    }
    return 0;
}
