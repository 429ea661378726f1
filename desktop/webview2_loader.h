#pragma once
// WebView2Loader.dll: the client carries it, writes it to lib\ and loads it from there by its
// full path, never from the DLL search path.
#include <string>

#include "desktop/webview2_abi.h"

namespace ltu {

// Writes the carried loader to lib\WebView2Loader.dll. False when the file cannot be written
// (an older copy left there is then the one that loads).
bool write_webview2_loader();

// CreateCoreWebView2EnvironmentWithOptions of lib\WebView2Loader.dll: the installed runtime, the
// given user data folder, no options. A loader that cannot be loaded, or lacks the function,
// gives the Windows error as an HRESULT and the handler is never called.
HRESULT create_webview2_environment(const std::wstring& user_data_folder,
                                    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace ltu
