#include "standins/unpack/zip_archive.h"

#include <windows.h>

#include <array>

namespace standin {
namespace {

// --- Inflate: canonical Huffman decoding, one bit at a time (small, not fast).

constexpr int kMaxBits = 15;

struct Huffman {
    std::array<short, kMaxBits + 1> count{};
    std::array<short, 288> symbol{};
};

class BitReader {
public:
    BitReader(const std::uint8_t* data, size_t size) : data_(data), size_(size) {}

    int bits(int need) {
        long value = buffer_;
        while (count_ < need) {
            if (pos_ == size_) throw ZipError("deflate data ends early");
            value |= static_cast<long>(data_[pos_++]) << count_;
            count_ += 8;
        }
        buffer_ = value >> need;
        count_ -= need;
        return static_cast<int>(value & ((1L << need) - 1));
    }
    void align() {
        buffer_ = 0;
        count_ = 0;
    }
    std::uint8_t byte() {
        if (pos_ == size_) throw ZipError("deflate data ends early");
        return data_[pos_++];
    }

private:
    const std::uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    long buffer_ = 0;
    int count_ = 0;
};

// Builds the decoding table from code lengths; the result is 0 for a complete code, above 0 for
// an incomplete one and below 0 for an over-subscribed one.
int construct(Huffman& h, const short* length, int n) {
    h.count.fill(0);
    for (int s = 0; s < n; ++s) h.count[length[s]]++;
    if (h.count[0] == n) return 0;
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
        left <<= 1;
        left -= h.count[len];
        if (left < 0) return left;
    }
    std::array<short, kMaxBits + 1> offs{};
    for (int len = 1; len < kMaxBits; ++len) offs[len + 1] = static_cast<short>(offs[len] + h.count[len]);
    for (int s = 0; s < n; ++s)
        if (length[s] != 0) h.symbol[offs[length[s]]++] = static_cast<short>(s);
    return left;
}

int decode(BitReader& in, const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
        code |= in.bits(1);
        int count = h.count[len];
        if (code - count < first) return h.symbol[index + (code - first)];
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    throw ZipError("bad deflate code");
}

void codes(BitReader& in, std::vector<std::uint8_t>& out, const Huffman& lencode, const Huffman& distcode) {
    static const short lens[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const short lext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const short dists[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const short dext[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    for (;;) {
        int symbol = decode(in, lencode);
        if (symbol < 256) {
            out.push_back(static_cast<std::uint8_t>(symbol));
            continue;
        }
        if (symbol == 256) return;
        symbol -= 257;
        if (symbol >= 29) throw ZipError("bad length code");
        size_t len = static_cast<size_t>(lens[symbol] + in.bits(lext[symbol]));
        int dsym = decode(in, distcode);
        if (dsym >= 30) throw ZipError("bad distance code");
        size_t dist = static_cast<size_t>(dists[dsym] + in.bits(dext[dsym]));
        if (dist > out.size()) throw ZipError("distance too far back");
        for (size_t i = 0; i < len; ++i) out.push_back(out[out.size() - dist]);
    }
}

void fixed_block(BitReader& in, std::vector<std::uint8_t>& out) {
    static Huffman lencode, distcode;
    static bool built = false;
    if (!built) {
        short lengths[288];
        int s = 0;
        for (; s < 144; ++s) lengths[s] = 8;
        for (; s < 256; ++s) lengths[s] = 9;
        for (; s < 280; ++s) lengths[s] = 7;
        for (; s < 288; ++s) lengths[s] = 8;
        construct(lencode, lengths, 288);
        for (s = 0; s < 30; ++s) lengths[s] = 5;
        construct(distcode, lengths, 30);
        built = true;
    }
    codes(in, out, lencode, distcode);
}

void dynamic_block(BitReader& in, std::vector<std::uint8_t>& out) {
    static const short order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int nlen = in.bits(5) + 257;
    int ndist = in.bits(5) + 1;
    int ncode = in.bits(4) + 4;
    if (nlen > 286 || ndist > 30) throw ZipError("bad code counts");
    short lengths[286 + 30] = {};
    for (int i = 0; i < ncode; ++i) lengths[order[i]] = static_cast<short>(in.bits(3));
    Huffman lencode, distcode;
    if (construct(lencode, lengths, 19) != 0) throw ZipError("bad code-length code");
    int index = 0;
    while (index < nlen + ndist) {
        int symbol = decode(in, lencode);
        if (symbol < 16) {
            lengths[index++] = static_cast<short>(symbol);
            continue;
        }
        short len = 0;
        int repeat = 0;
        if (symbol == 16) {
            if (index == 0) throw ZipError("repeat without a length");
            len = lengths[index - 1];
            repeat = 3 + in.bits(2);
        } else if (symbol == 17) {
            repeat = 3 + in.bits(3);
        } else {
            repeat = 11 + in.bits(7);
        }
        if (index + repeat > nlen + ndist) throw ZipError("too many lengths");
        while (repeat--) lengths[index++] = len;
    }
    if (lengths[256] == 0) throw ZipError("no end-of-block code");
    int err = construct(lencode, lengths, nlen);
    if (err < 0 || (err > 0 && nlen != lencode.count[0] + lencode.count[1])) throw ZipError("bad literal code");
    err = construct(distcode, lengths + nlen, ndist);
    if (err < 0 || (err > 0 && ndist != distcode.count[0] + distcode.count[1])) throw ZipError("bad distance code");
    codes(in, out, lencode, distcode);
}

// --- ZIP structures

std::uint16_t u16(const std::vector<std::uint8_t>& b, size_t at) {
    if (at + 2 > b.size()) throw ZipError("record past the end");
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32(const std::vector<std::uint8_t>& b, size_t at) {
    return u16(b, at) | (static_cast<std::uint32_t>(u16(b, at + 2)) << 16);
}

std::wstring decode_name(const std::uint8_t* p, size_t n, bool utf8) {
    if (n == 0) return {};
    UINT page = utf8 ? CP_UTF8 : 437;
    int w = MultiByteToWideChar(page, 0, reinterpret_cast<const char*>(p), static_cast<int>(n), nullptr, 0);
    std::wstring s(static_cast<size_t>(w > 0 ? w : 0), L'\0');
    if (w > 0) MultiByteToWideChar(page, 0, reinterpret_cast<const char*>(p), static_cast<int>(n), s.data(), w);
    return s;
}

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

void make_folders(const std::wstring& path) {
    for (size_t i = path.find(L'\\', 1); i != std::wstring::npos; i = path.find(L'\\', i + 1))
        CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
    CreateDirectoryW(path.c_str(), nullptr);
}

}  // namespace

std::uint32_t crc32(const std::uint8_t* data, size_t size) {
    static std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::vector<std::uint8_t> inflate(const std::uint8_t* data, size_t size, size_t expected_size) {
    std::vector<std::uint8_t> out;
    out.reserve(expected_size);
    BitReader in(data, size);
    bool last = false;
    while (!last) {
        last = in.bits(1) != 0;
        int type = in.bits(2);
        if (type == 0) {
            in.align();
            unsigned len = in.byte();
            len |= static_cast<unsigned>(in.byte()) << 8;
            unsigned nlen = in.byte();
            nlen |= static_cast<unsigned>(in.byte()) << 8;
            if ((len ^ 0xFFFFu) != nlen) throw ZipError("bad stored block");
            while (len--) out.push_back(in.byte());
        } else if (type == 1) {
            fixed_block(in, out);
        } else if (type == 2) {
            dynamic_block(in, out);
        } else {
            throw ZipError("bad block type");
        }
        if (out.size() > expected_size) throw ZipError("entry larger than its size");
    }
    return out;
}

ZipArchive::ZipArchive(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
    const auto& b = bytes_;
    if (b.size() < 22) throw ZipError("too short for a ZIP");
    size_t eocd = std::string::npos;
    size_t lowest = b.size() > 65557 ? b.size() - 65557 : 0;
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
        e.is_folder = e.name.back() == L'/' || e.name.back() == L'\\';
        if (e.method != 0 && e.method != 8) throw ZipError("unsupported compression method");
        entries_.push_back(e);
        at += 46 + name_len + extra_len + comment_len;
    }
}

std::vector<std::uint8_t> ZipArchive::read(const ZipEntry& e) const {
    const auto& b = bytes_;
    if (u32(b, e.local_header) != 0x04034b50u) throw ZipError("bad local header");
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
    for (const ZipEntry& e : entries_) contents.push_back(e.is_folder ? std::vector<std::uint8_t>() : read(e));
    make_folders(folder);
    for (size_t i = 0; i < entries_.size(); ++i) {
        std::wstring path = folder + L"\\" + entries_[i].name;
        for (wchar_t& c : path)
            if (c == L'/') c = L'\\';
        while (path.back() == L'\\') path.pop_back();
        if (entries_[i].is_folder) {
            make_folders(path);
            continue;
        }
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
