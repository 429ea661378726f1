#pragma once
// Version texts such as "1.5.6", compared the same way by the client and the updater.
#include <string>
#include <string_view>

namespace ltu {

// -1, 0 or 1 as `a` is older than, equal to or newer than `b`. Dot-separated fields of digits
// compare as numbers, field by field, a missing field counting as 0 (1.5.10 is newer than 1.5.6,
// 1.6 equals 1.6.0). When either text has a field that is not all digits (an empty one included,
// so also the empty text) the two texts compare byte by byte instead, a proper prefix first.
int compare_versions(std::string_view a, std::string_view b);

// True when `candidate` is newer than `current`; the empty candidate never is.
bool is_newer_version(std::string_view candidate, std::string_view current);

// The first "digits.digits.digits" in a program's output (the leftmost match of
// (\d+\.\d+\.\d+), each run of digits as long as it goes), or the empty text. Only the first
// 4096 bytes are looked at.
std::string first_three_part_version(std::string_view text);

}  // namespace ltu
