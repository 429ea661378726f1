#include "desktop/webview2_loader.h"

#include <fstream>
#include <string>

#include "payloads/payloads.h"

namespace ltu {
namespace {

const wchar_t* const kLoaderFile = L"lib\\WebView2Loader.dll";

std::wstring full_path(const wchar_t* relative) {
    wchar_t buffer[MAX_PATH * 2];
    DWORD n = GetFullPathNameW(relative, static_cast<DWORD>(std::size(buffer)), buffer, nullptr);
    // On success n is the length without the terminator; when the buffer is too small it is the
    // size needed. With 520 characters, 519 is the longest path accepted.
    if (n == 0 || n >= std::size(buffer)) return {};
    return std::wstring(buffer, n);
}

}  // namespace

bool write_webview2_loader() {
    std::ofstream out(kLoaderFile, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) return false;
    PayloadImage image = webview2_loader_image();
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return static_cast<bool>(out);
}

HRESULT create_webview2_environment(const std::wstring& user_data_folder,
                                    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Loaded once and kept for the life of the process: the runtime's objects live in it.
    static HMODULE loader = nullptr;
    if (!loader) {
        std::wstring path = full_path(kLoaderFile);
        if (path.empty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        // This flag needs an absolute path; the DLL's own dependencies are then looked up from its
        // folder.
        loader = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!loader) return HRESULT_FROM_WIN32(GetLastError());
    }
    auto create = reinterpret_cast<webview2::CreateCoreWebView2EnvironmentWithOptionsFn>(
        reinterpret_cast<void*>(GetProcAddress(loader, webview2::kCreateEnvironmentExport)));
    if (!create) return HRESULT_FROM_WIN32(GetLastError());
    return create(nullptr, user_data_folder.c_str(), nullptr, handler);
}

}  // namespace ltu
