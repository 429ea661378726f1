#pragma once
// A small ZIP reader for the unpacking stand-ins: stored and deflated entries, no ZIP64, no
// encryption. Entry names are checked before anything is written: a name with a ".." part, a
// leading slash or backslash or a drive (any ':') makes the whole archive unusable.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace standin {

struct ZipError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ZipEntry {
    std::wstring name;  // as stored, with '/' between its parts
    bool is_folder = false;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint32_t packed_size = 0;
    std::uint32_t size = 0;
    std::uint32_t local_header = 0;
};

class ZipArchive {
public:
    // Reads the archive's directory; throws ZipError when it is no usable ZIP.
    explicit ZipArchive(std::vector<std::uint8_t> bytes);

    const std::vector<ZipEntry>& entries() const { return entries_; }
    // The entry's contents, unpacked and checked against its size and CRC-32.
    std::vector<std::uint8_t> read(const ZipEntry& entry) const;
    // Unpacks every entry below `folder` (created as needed), overwriting existing files.
    void extract_to(const std::wstring& folder) const;

private:
    std::vector<std::uint8_t> bytes_;
    std::vector<ZipEntry> entries_;
};

// Raw deflate (zlib) into a buffer of the expected size; throws ZipError on bad data or when the
// data unpacks to more than that size.
std::vector<std::uint8_t> inflate(const std::uint8_t* data, size_t size, size_t expected_size);
std::uint32_t crc32(const std::uint8_t* data, size_t size);

}  // namespace standin
