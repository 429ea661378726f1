#include "core/base/file_replace.h"

#include <algorithm>

#include "core/base/unique_handle.h"

namespace ltu {
namespace {

// The temporary file of an earlier run may be left hidden: cleared first, so that it can be
// replaced whatever attributes it has.
void remove_file(const std::wstring& path) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
}

// NAME.<digits>.tmp
bool is_replacement_of(std::wstring_view file, std::wstring_view name) {
    constexpr std::wstring_view suffix = L".tmp";
    if (file.size() < name.size() + 1 + 1 + suffix.size() || !file.starts_with(name) || file[name.size()] != L'.' ||
        !file.ends_with(suffix)) {
        return false;
    }
    const std::wstring_view id = file.substr(name.size() + 1, file.size() - name.size() - 1 - suffix.size());
    return std::all_of(id.begin(), id.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// Moves the written temporary file over `path`. A read-only `path` is refused as Windows refuses
// it, or, for a file of the client's own, has its read-only attribute cleared first (the move gives
// the new file its own attributes) and given back when the move fails, so that a failure leaves
// the file as it was.
std::optional<FileReplaceFailure> move_over(const std::wstring& temp, const std::wstring& path, ReadOnlyFile policy) {
    const DWORD old = GetFileAttributesW(path.c_str());
    const bool read_only =
        old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY) && !(old & FILE_ATTRIBUTE_DIRECTORY);
    if (read_only) {
        if (policy == ReadOnlyFile::refuse) {
            return FileReplaceFailure{FileReplaceFailure::Step::move, ERROR_ACCESS_DENIED};
        }
        const DWORD cleared = old & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        SetFileAttributesW(path.c_str(), cleared != 0 ? cleared : FILE_ATTRIBUTE_NORMAL);
    }
    if (MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return std::nullopt;
    }
    const FileReplaceFailure failure{FileReplaceFailure::Step::move, GetLastError()};
    if (read_only) SetFileAttributesW(path.c_str(), old);
    return failure;
}

}  // namespace

std::optional<FileReplaceFailure> replace_file(const std::wstring& path, std::string_view bytes, DWORD attributes,
                                               ReadOnlyFile read_only) {
    const std::wstring temp = path + L"." + std::to_wstring(GetCurrentThreadId()) + L".tmp";
    remove_file(temp);
    std::optional<FileReplaceFailure> failure;
    {
        UniqueHandle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr));
        if (!file) return FileReplaceFailure{FileReplaceFailure::Step::create, GetLastError()};
        size_t written = 0;
        while (written < bytes.size()) {
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - written, 1u << 20));
            DWORD done = 0;
            if (!WriteFile(file.get(), bytes.data() + written, chunk, &done, nullptr) || done == 0) {
                const DWORD error = GetLastError();
                failure = FileReplaceFailure{FileReplaceFailure::Step::write, error == 0 ? ERROR_WRITE_FAULT : error};
                break;
            }
            written += done;
        }
    }
    if (!failure) failure = move_over(temp, path, read_only);
    if (failure) remove_file(temp);
    return failure;
}

void remove_stale_replacements(const std::wstring& folder, std::initializer_list<const wchar_t*> names) {
    for (const wchar_t* name : names) {
        WIN32_FIND_DATAW entry;
        UniqueFind find((folder + L"\\" + name + L".*.tmp").c_str(), entry);
        for (bool more = static_cast<bool>(find); more; more = find.next(entry)) {
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && is_replacement_of(entry.cFileName, name)) {
                remove_file(folder + L"\\" + entry.cFileName);
            }
        }
    }
}

}  // namespace ltu
