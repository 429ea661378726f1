#include "desktop/webview2_runtime.h"

#include <string>

#include "core/base/child_process.h"
#include "core/base/config.h"
#include "core/base/process_end.h"
#include "core/base/state.h"
#include "core/base/text.h"
#include "core/startup.h"
#include "desktop/shell_open.h"

#include <shellapi.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

namespace ltu {
namespace {

const wchar_t* const kBoxTitle = L"岚途";
const wchar_t* const kRuntimeKey = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// The signer of the vendor's installer, as its certificate names it.
const wchar_t* const kVendorSigner = L"Microsoft Corporation";

void box(const wchar_t* text, UINT icon) { MessageBoxW(nullptr, text, kBoxTitle, icon); }

// A folder of its own under the user's temporary folder, made fresh so that no file planted
// before can be in it; empty when it cannot be made.
std::wstring fresh_download_folder() {
    wchar_t temp[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return {};
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::wstring folder = std::wstring(temp) + L"ltu-webview2-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount64() + static_cast<ULONGLONG>(attempt));
        if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    }
    return {};
}

// Downloads the vendor's bootstrapper, checks its signature and starts it elevated and silent.
void install_webview2_runtime() {
    box(L"正在下载 WebView2 Runtime 安装程序，请稍候…", MB_ICONINFORMATION);
    std::wstring url = webview2_bootstrapper_url();
    std::wstring folder = fresh_download_folder();
    std::wstring path = folder.empty() ? L"" : folder + L"\\MicrosoftEdgeWebview2Setup.exe";
    bool downloaded = false;
    // Only over https; curl runs directly (no command interpreter expands anything in the address
    // or the folder's name) and the address comes after --url, so it is never read as an option.
    if (!path.empty() && starts_with_https(wide_to_utf8(url)) && url.find_first_of(L"\r\n") == std::wstring::npos) {
        const std::wstring command =
            command_line_of({curl_path, "--max-time", "600", "-s", "-o", wide_to_utf8(path), "--url", wide_to_utf8(url)});
        downloaded = run_hidden_wait(command, 630 * 1000) == 0 && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    if (!downloaded) {
        box(L"下载失败，请检查网络后重试，或手动打开官方下载页安装。", MB_ICONERROR);
        open_in_browser(webview2_download_page());
        return;
    }
    if (!installer_signature_valid(path)) {
        DeleteFileW(path.c_str());
        box(L"下载的安装程序未通过签名校验，已停止安装。\n请手动打开官方下载页安装 WebView2 Runtime。", MB_ICONERROR);
        open_in_browser(webview2_download_page());
        return;
    }
    auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"runas", path.c_str(), L"/silent /install", nullptr, SW_HIDE));
    if (result <= 32) {
        box(L"启动安装程序失败，请右键“以管理员身份运行”程序后再试。", MB_ICONERROR);
    } else {
        box(L"WebView2 Runtime 正在后台安装，请稍候…\n安装完成后请重新打开本程序，即可正常使用图形界面。",
            MB_ICONINFORMATION);
    }
}

// "No": the client runs in web mode from now on; a new one starts in its place.
[[noreturn]] void switch_to_web_mode() {
    save_config_key("ui", "web");
    // The new client must not find this one still holding the single-instance mutex.
    release_single_instance();
    wchar_t self[MAX_PATH * 2];
    DWORD n = GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
    const wchar_t* program = (n > 0 && n < std::size(self)) ? self : L"岚途客户端.exe";
    (void)ShellExecuteW(nullptr, L"open", program, nullptr, nullptr, SW_SHOWNORMAL);  // nothing more to do on failure
    end_process(0);
}

}  // namespace

bool runtime_version_counts(const std::wstring& pv) { return !pv.empty() && pv != L"0.0.0.0"; }

bool webview2_runtime_present() {
    struct Place {
        HKEY root;
        REGSAM view;
    } places[] = {
        {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY},
        {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY},
        {HKEY_CURRENT_USER, KEY_WOW64_64KEY},
    };
    for (const Place& place : places) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(place.root, kRuntimeKey, 0, KEY_READ | place.view, &key) != ERROR_SUCCESS) continue;
        wchar_t pv[32] = L"";  // 64 bytes; a longer value does not fit and counts as absent
        DWORD size = sizeof(pv) - sizeof(wchar_t);
        DWORD type = 0;
        LONG read = RegQueryValueExW(key, L"pv", nullptr, &type, reinterpret_cast<BYTE*>(pv), &size);
        RegCloseKey(key);
        if (read != ERROR_SUCCESS || type != REG_SZ) continue;
        pv[size / sizeof(wchar_t)] = L'\0';
        if (runtime_version_counts(pv)) return true;
    }
    return false;
}

bool offer_webview2_runtime() {
    int answer = MessageBoxW(
        nullptr,
        L"未检测到 WebView2 运行库，无法显示图形界面。\n\nWindows Server 系统默认不会预装 WebView2 Runtime（只有 Win10/11 "
        L"预装）。\n\n点【是】：一键自动下载并安装 WebView2 Runtime（需要管理员权限）；\n点【否】：不安装，切换为 Web "
        L"模式，用浏览器访问 http://localhost:5588 使用；\n点【取消】：退出程序。",
        kBoxTitle, MB_YESNOCANCEL | MB_ICONWARNING);
    switch (answer) {
    case IDYES: install_webview2_runtime(); end_process(0);
    case IDNO: switch_to_web_mode();
    case IDCANCEL: end_process(0);  // also the box's close button
    default: return false;          // no box could be shown (0, or -1 under wine without a display)
    }
}

std::wstring webview2_bootstrapper_url() {
    return utf8_to_wide(setting_from_env("LTU_WEBVIEW2_BOOTSTRAPPER_URL", "https://go.microsoft.com/fwlink/p/?LinkId=2124703"));
}

std::wstring webview2_download_page() {
    return utf8_to_wide(setting_from_env("LTU_WEBVIEW2_DOWNLOAD_PAGE",
                                         "https://developer.microsoft.com/microsoft-edge/webview2/"));
}

bool installer_signature_valid(const std::wstring& path) {
    WINTRUST_FILE_INFO file{.cbStruct = sizeof(file), .pcwszFilePath = path.c_str()};
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    bool vendor = false;
    if (status == ERROR_SUCCESS) {
        // A valid signature of anyone is not enough: the signer must be the vendor.
        CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
        CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        if (signer && signer->csCertChain > 0 && signer->pasCertChain && signer->pasCertChain[0].pCert) {
            wchar_t name[256] = L"";
            CertGetNameStringW(signer->pasCertChain[0].pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 256);
            vendor = std::wstring(name) == kVendorSigner;
        }
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return vendor;
}

}  // namespace ltu
