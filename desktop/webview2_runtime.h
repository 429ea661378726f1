#pragma once
// Whether the WebView2 runtime is installed, and what the user may do when it is not.
#include <string>

namespace ltu {

// True when one of the three registrations (machine 64-bit view, machine 32-bit view, user) has
// a version that counts (see runtime_version_counts).
bool webview2_runtime_present();

// A registered "pv" value names an installed runtime: not empty and not 0.0.0.0, which an
// uninstall can leave behind.
bool runtime_version_counts(const std::wstring& pv);

// Asks install / web mode / quit. Returns false only when the question cannot be shown at all
// (no desktop to show it on); every answer ends the process.
bool offer_webview2_runtime();

// The two vendor addresses, settings: LTU_WEBVIEW2_BOOTSTRAPPER_URL, LTU_WEBVIEW2_DOWNLOAD_PAGE.
std::wstring webview2_bootstrapper_url();
std::wstring webview2_download_page();

// The file carries a valid Authenticode signature whose signer is the runtime's vendor.
bool installer_signature_valid(const std::wstring& path);

}  // namespace ltu
