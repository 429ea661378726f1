/*
 * Starts hidden programs and waits for them, with or without collecting their output. The runners
 * all go through spawn_hidden: exec_capture_bounded gives it the write end of a pipe and polls the
 * read end, and exec_capture wraps that for UTF-8 command lines and tidies the text;
 * run_hidden_wait and exec_wait give it the null device and look only at the exit code.
 * Separately, is_admin tests the rights the client itself runs with.
 */
#include "core/base/child_process.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/base/text.h"

namespace ltu {
namespace {

// Held while inheritable handle copies exist, so no other child can pick them up.
std::mutex spawn_mutex;

UniqueHandle inheritable_copy(HANDLE h) {
    UniqueHandle copy;
    // GetStdHandle can give null when the client has no standard input; the empty copy lets
    // spawn_hidden go on without one.
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return copy;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), copy.out(), 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        copy.reset();
    }
    return copy;
}

}  // namespace

std::optional<ChildProcess> spawn_hidden(const std::wstring& command_line, HANDLE output,
                                         bool hide_window, DWORD extra_flags) {
    // Declared first and so released last, after the inheritable copies below are closed; the
    // order of these locals matters.
    std::lock_guard<std::mutex> lock(spawn_mutex);

    UniqueHandle out_copy = inheritable_copy(output);
    UniqueHandle in_copy = inheritable_copy(GetStdHandle(STD_INPUT_HANDLE));
    // The output is required, the input is not: without it the handle list has a single entry.
    if (!out_copy) return std::nullopt;

    HANDLE inherited[2];
    DWORD inherited_count = 0;
    inherited[inherited_count++] = out_copy.get();
    if (in_copy) inherited[inherited_count++] = in_copy.get();

    SIZE_T attr_size = 0;
    // This first call is expected to fail; it only reports the buffer size needed.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
    std::vector<unsigned char> attr_buf(attr_size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
    if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size)) return std::nullopt;
    // Set up only once the list is initialised, and declared after attr_buf and inherited, so the
    // list is deleted while the memory it refers to still exists.
    struct AttrListGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~AttrListGuard() { DeleteProcThreadAttributeList(list); }
    } attr_guard{attrs};
    if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   inherited_count * sizeof(HANDLE), nullptr, nullptr)) {
        return std::nullopt;
    }

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof(si);
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | (hide_window ? STARTF_USESHOWWINDOW : 0);
    si.StartupInfo.wShowWindow = SW_HIDE;
    si.StartupInfo.hStdOutput = out_copy.get();
    si.StartupInfo.hStdError = out_copy.get();
    si.StartupInfo.hStdInput = in_copy.get();
    si.lpAttributeList = attrs;

    std::wstring cmd = command_line;  // CreateProcessW may write into its command line
    PROCESS_INFORMATION pi{};
    // Inheritance must be TRUE for the handle list to work; the list then narrows it to the
    // handles named there.
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | extra_flags, nullptr, nullptr,
                        &si.StartupInfo, &pi)) {
        return std::nullopt;
    }
    ChildProcess child;
    child.process.reset(pi.hProcess);
    child.thread.reset(pi.hThread);
    child.process_id = pi.dwProcessId;
    child.thread_id = pi.dwThreadId;
    return child;
}

std::string exec_capture(const std::string& command_line, DWORD limit_ms, size_t max_bytes) {
    std::optional<std::string> output = exec_capture_bounded(utf8_to_wide(command_line), limit_ms, max_bytes);
    if (!output) return {};
    std::string text = trim_trailing_space(std::move(*output));
    // The test is case-sensitive and covers the whole text, so output that merely mentions
    // "<html>" comes back empty too.
    if (text.size() >= 6 && text.find("<html>") != std::string::npos) return {};
    return text;
}

std::optional<std::string> exec_capture_bounded(const std::wstring& command_line, DWORD limit_ms,
                                                size_t max_bytes) {
    UniqueHandle read_end, write_end;
    if (!CreatePipe(read_end.out(), write_end.out(), nullptr, 0)) return std::nullopt;
    std::optional<ChildProcess> child = spawn_hidden(command_line, write_end.get(), true);
    // The client's own write end must go, or the pipe would stay open after the child ends and the
    // loop below would run to its deadline.
    write_end.reset();
    if (!child) return std::nullopt;

    // The pipe is polled rather than read blindly, so a program that prints and then hangs with
    // its output open cannot hold the caller beyond the limit.
    const ULONGLONG deadline = GetTickCount64() + limit_ms;
    std::string output;
    char buf[4096];
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(read_end.get(), nullptr, 0, nullptr, &available, nullptr)) break;  // closed
        if (available > 0) {
            DWORD got = 0;
            // Asking for no more than is available keeps ReadFile from blocking. With 4096 bytes
            // waiting, one read takes 4095 and the next takes 1.
            if (!ReadFile(read_end.get(), buf, std::min<DWORD>(available, sizeof(buf) - 1), &got, nullptr) ||
                got == 0) {
                break;
            }
            const void* zero = std::memchr(buf, '\0', got);
            output.append(buf, zero ? static_cast<const char*>(zero) - buf : got);
            // Exactly max_bytes is still allowed; one byte more discards the output gathered so
            // far.
            if (output.size() > max_bytes) {
                TerminateProcess(child->process.get(), 1);
                return std::nullopt;
            }
            continue;
        }
        // Reached only when the pipe is empty, so waiting output is taken before the time is
        // checked.
        if (GetTickCount64() >= deadline) {
            TerminateProcess(child->process.get(), 1);
            return std::nullopt;
        }
        // A short pause, cut short when the program ends; once it has ended (and something it
        // started still holds the output open) a plain one.
        if (WaitForSingleObject(child->process.get(), 10) == WAIT_OBJECT_0) Sleep(10);
    }
    const ULONGLONG now = GetTickCount64();
    // Past the deadline the wait is 0, since the unsigned difference would wrap to a huge one. The
    // output is returned even if the program has to be ended here.
    if (WaitForSingleObject(child->process.get(), now < deadline ? static_cast<DWORD>(deadline - now) : 0) !=
        WAIT_OBJECT_0) {
        TerminateProcess(child->process.get(), 1);  // closed its output but lingers: not left behind
    }
    return output;
}

std::wstring command_line_of(const std::vector<std::string>& args) {
    std::wstring line;
    for (const std::string& arg : args) {
        if (!line.empty()) line += L' ';
        const std::wstring wide = utf8_to_wide(arg);
        // An empty argument is quoted as well, or it would vanish from the command line.
        if (!wide.empty() && wide.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
            line += wide;
            continue;
        }
        // Backslashes count only before a quote: there (and before the closing quote) each is
        // doubled, and a quote of the argument itself gets one more.
        line += L'"';
        size_t backslashes = 0;
        for (wchar_t c : wide) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            // Turns a\"b into "a\\\"b": one backslash before a quote gives 1 * 2 + 1 = 3. The one
            // inside C:\my dir stays single.
            line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
            backslashes = 0;
            line += c;
        }
        line.append(backslashes * 2, L'\\');
        line += L'"';
    }
    return line;
}

namespace {

// The null device as an output, for programs whose output nobody reads: a program that the child
// leaves running may inherit it and must not keep the caller waiting.
UniqueHandle null_output() {
    return UniqueHandle(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    0, nullptr));
}

}  // namespace

int run_hidden_wait(const std::wstring& command_line, DWORD limit_ms) {
    UniqueHandle null_device = null_output();
    if (!null_device) return -1;
    std::optional<ChildProcess> child = spawn_hidden(command_line, null_device.get(), true);
    if (!child) return -1;
    if (WaitForSingleObject(child->process.get(), limit_ms) != WAIT_OBJECT_0) {
        TerminateProcess(child->process.get(), 1);
        return -1;
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(child->process.get(), &code)) code = 0;
    // A program that itself exits with 0xFFFFFFFF gives -1 as well.
    return static_cast<int>(code);
}

int exec_wait(const std::string& command) {
    UniqueHandle null_device = null_output();
    if (!null_device) return -1;
    // cmd.exe reads this text, so "&", "%" and redirections take effect, and quoting is up to the
    // caller.
    std::optional<ChildProcess> child =
        spawn_hidden(utf8_to_wide("cmd.exe /c " + command), null_device.get(), true);
    if (!child) return -1;

    WaitForSingleObject(child->process.get(), INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(child->process.get(), &code)) code = 0;
    return static_cast<int>(code);
}

bool is_admin() {
    SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins)) {
        return false;
    }
    BOOL member = FALSE;
    // The null token stands for the caller's own. The group must be enabled in it, so an
    // administrator running without elevation under UAC gets false.
    if (!CheckTokenMembership(nullptr, admins, &member)) member = FALSE;
    FreeSid(admins);
    return member != FALSE;
}

}  // namespace ltu
