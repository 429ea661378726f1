/*
 * Reads a ZIP archive held whole in memory and unpacks it into a folder. The constructor walks the
 * central directory and throws ZipError at the first entry it cannot accept, so read and
 * extract_to work with names and methods already checked. Sizes and checksums come from that
 * directory; the local header serves only to find where an entry's data starts. Header fields go
 * through u16 and u32, whose bounds check turns a truncated archive into a ZipError.
 */
#include "standins/unpack/zip_archive.h"

#include <windows.h>
#include <zlib.h>

namespace standin {
namespace {

// --- ZIP structures

std::uint16_t u16(const std::vector<std::uint8_t>& b, size_t at) {
    if (at + 2 > b.size()) throw ZipError("record past the end");
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Low half first: the bytes 50 4B 05 06 give 0x4B50 and 0x0605, together 0x06054B50.
std::uint32_t u32(const std::vector<std::uint8_t>& b, size_t at) {
    return u16(b, at) | (static_cast<std::uint32_t>(u16(b, at + 2)) << 16);
}

// The first conversion call only measures the length. A failed conversion gives an empty name,
// which check_name then refuses.
std::wstring decode_name(const std::uint8_t* p, size_t n, bool utf8) {
    if (n == 0) return {};
    UINT page = utf8 ? CP_UTF8 : 437;
    int w = MultiByteToWideChar(page, 0, reinterpret_cast<const char*>(p), static_cast<int>(n), nullptr, 0);
    std::wstring s(static_cast<size_t>(w > 0 ? w : 0), L'\0');
    if (w > 0) MultiByteToWideChar(page, 0, reinterpret_cast<const char*>(p), static_cast<int>(n), s.data(), w);
    return s;
}

// Compares whole path segments, so "a/../b" is refused while "a..b" passes. Refusing a colon
// anywhere rules out drive prefixes such as "C:".
void check_name(const std::wstring& name) {
    if (name.empty() || name[0] == L'/' || name[0] == L'\\' || name.find(L':') != std::wstring::npos)
        throw ZipError("absolute entry name");
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of(L"/\\", start);
        if (end == std::wstring::npos) end = name.size();
        if (name.compare(start, end - start, L"..") == 0) throw ZipError("entry name leaves the folder");
        start = end + 1;
    }
}

// CreateDirectoryW makes one level at a time, so parents come first: "C:\a\b" tries "C:", "C:\a",
// then "C:\a\b". Results are ignored because existing folders also report failure.
void make_folders(const std::wstring& path) {
    for (size_t i = path.find(L'\\', 1); i != std::wstring::npos; i = path.find(L'\\', i + 1))
        CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
    CreateDirectoryW(path.c_str(), nullptr);
}

}  // namespace

std::vector<std::uint8_t> inflate(const std::uint8_t* data, size_t size, size_t expected_size) {
    // Deflate packs at most about 1032 to 1: a larger size is a lie, not worth the memory.
    if (expected_size > size * 1032 + 64) throw ZipError("entry size beyond what its data can hold");
    // One byte to spare shows an entry that unpacks to more than its size (and gives zlib
    // somewhere to write for an empty one).
    std::vector<std::uint8_t> out(expected_size + 1);
    z_stream z{};
    // Negative window bits select raw deflate, since ZIP entries carry no zlib header or trailer.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw ZipError("zlib cannot start");
    z.next_in = const_cast<Bytef*>(data);  // zlib does not write to its input
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = ::inflate(&z, Z_FINISH);
    const size_t produced = z.total_out;
    inflateEnd(&z);
    // Tested before the result code, because a filled spare byte can also stop zlib short of the
    // stream's end. Output that is too short passes here and is caught by the size comparison in
    // read.
    if (produced > expected_size) throw ZipError("entry larger than its size");
    if (result != Z_STREAM_END) throw ZipError("bad deflate data");
    out.resize(produced);
    return out;
}

std::uint32_t crc32(const std::uint8_t* data, size_t size) {
    return static_cast<std::uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
}

ZipArchive::ZipArchive(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
    const auto& b = bytes_;
    if (b.size() < 22) throw ZipError("too short for a ZIP");
    size_t eocd = std::string::npos;
    size_t lowest = b.size() > 65557 ? b.size() - 65557 : 0;
    // Searches backwards from the last place the 22-byte end record fits, at most 65535 comment
    // bytes further back (22 + 65535 = 65557). The decrement follows the test, so offset `lowest`
    // itself is tried.
    for (size_t i = b.size() - 22 + 1; i-- > lowest;) {
        if (u32(b, i) == 0x06054b50u) {
            eocd = i;
            break;
        }
    }
    if (eocd == std::string::npos) throw ZipError("no end of central directory");
    size_t count = u16(b, eocd + 10);
    size_t at = u32(b, eocd + 16);
    for (size_t i = 0; i < count; ++i) {
        if (u32(b, at) != 0x02014b50u) throw ZipError("bad central directory");
        ZipEntry e;
        std::uint16_t flags = u16(b, at + 8);
        if (flags & 1) throw ZipError("encrypted entry");
        e.method = u16(b, at + 10);
        e.crc = u32(b, at + 16);
        e.packed_size = u32(b, at + 20);
        e.size = u32(b, at + 24);
        size_t name_len = u16(b, at + 28), extra_len = u16(b, at + 30), comment_len = u16(b, at + 32);
        e.local_header = u32(b, at + 42);
        if (at + 46 + name_len > b.size()) throw ZipError("name past the end");
        e.name = decode_name(b.data() + at + 46, name_len, (flags & 0x800) != 0);
        check_name(e.name);
        // back() needs a non-empty name, which check_name has just ensured.
        e.is_folder = e.name.back() == L'/' || e.name.back() == L'\\';
        if (e.method != 0 && e.method != 8) throw ZipError("unsupported compression method");
        entries_.push_back(e);
        at += 46 + name_len + extra_len + comment_len;
    }
}

std::vector<std::uint8_t> ZipArchive::read(const ZipEntry& e) const {
    const auto& b = bytes_;
    if (u32(b, e.local_header) != 0x04034b50u) throw ZipError("bad local header");
    // The local header has its own name and extra lengths, which may differ from the central
    // directory's, so they are read again here.
    size_t data = e.local_header + 30 + u16(b, e.local_header + 26) + u16(b, e.local_header + 28);
    if (data + e.packed_size > b.size()) throw ZipError("entry data past the end");
    std::vector<std::uint8_t> out =
        e.method == 0 ? std::vector<std::uint8_t>(b.begin() + data, b.begin() + data + e.packed_size)
                      : inflate(b.data() + data, e.packed_size, e.size);
    if (out.size() != e.size || crc32(out.data(), out.size()) != e.crc) throw ZipError("entry fails its check");
    return out;
}

void ZipArchive::extract_to(const std::wstring& folder) const {
    // Everything is unpacked and checked before the first file is written.
    std::vector<std::vector<std::uint8_t>> contents;
    // Folders get an empty placeholder so that contents[i] stays matched to entries_[i].
    for (const ZipEntry& e : entries_) contents.push_back(e.is_folder ? std::vector<std::uint8_t>() : read(e));
    make_folders(folder);
    for (size_t i = 0; i < entries_.size(); ++i) {
        std::wstring path = folder + L"\\" + entries_[i].name;
        // make_folders and the parent lookup below split only at backslashes. With folder
        // "D:\out", the entry "a/b/" becomes "D:\out\a\b".
        for (wchar_t& c : path)
            if (c == L'/') c = L'\\';
        while (path.back() == L'\\') path.pop_back();
        if (entries_[i].is_folder) {
            make_folders(path);
            continue;
        }
        // An archive may list a file without listing its folder.
        make_folders(path.substr(0, path.find_last_of(L'\\')));
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) throw ZipError("cannot create a file");
        DWORD done = 0;
        bool ok = contents[i].empty() ||
                  WriteFile(h, contents[i].data(), static_cast<DWORD>(contents[i].size()), &done, nullptr);
        CloseHandle(h);
        if (!ok) throw ZipError("cannot write a file");
    }
}

}  // namespace standin
