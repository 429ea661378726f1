/*
 * Turns a DnsOperation into the members of one service request, or into a refusal.
 * api_domains_dns_operation looks the mode up in dns_modes, and that mode's function checks its
 * parameters and fills the members. A returned Refusal ends the call with that JSON text before
 * the service is contacted; nullopt lets the request go to run_service_action. The tables and
 * texts are constant, so calls share no changing state here.
 */
#include "core/link/dns_actions.h"

#include <optional>
#include <stdexcept>
#include <string_view>

#include "core/link/service_actions.h"

namespace ltu {
namespace {

using Members = nlohmann::json;
// A refusal text, or nothing when the members are complete.
using Refusal = std::optional<std::string>;

const std::string missing_create_update = R"({"code":-110,"msg":"创建/更新DNS记录缺少必要参数"})";
const std::string missing_delete = R"({"code":-120,"msg":"删除DNS记录缺少必要参数"})";
const std::string missing_modify = R"({"code":-140,"msg":"修改DNS记录缺少必要参数"})";
const std::string missing_locator = R"({"code":-141,"msg":"至少需要提供一个定位参数（old_record_line 或 old_value）"})";
const std::string missing_change = R"({"code":-142,"msg":"至少需要提供一个修改参数"})";
const std::string unknown_mode = R"({"code":-102,"msg":"不支持的DNS操作模式"})";
const std::string building_failed = R"({"code":-1,"msg":"参数处理异常"})";

// Leaves the member out altogether for an empty text, so the service sees "not given" and not an
// empty value.
void add_if_given(Members& members, const char* name, const std::string& text) {
    if (!text.empty()) members[name] = text;
}

// The members that name one record: its domain, host part, type and line.
void add_record_names(const DnsOperation& op, Members& members) {
    members["domain"] = op.domain;
    members["sub_domain"] = op.sub_domain;  // also when empty: the record of the domain itself
    members["record_type"] = op.record_type;
    members["record_line"] = op.record_line;
}

// The texts of a new TTL or weight: negative, format error, range error.
struct NumberTexts {
    const char* negative;
    const char* format;
    const char* range;
};
const NumberTexts ttl_texts{R"({"code":-144,"msg":"TTL值不能为负数"})", R"({"code":-145,"msg":"TTL值格式错误"})",
                            R"({"code":-145,"msg":"TTL值超出范围"})"};
const NumberTexts weight_texts{R"({"code":-146,"msg":"权重值不能为负数"})", R"({"code":-147,"msg":"权重值格式错误"})",
                               R"({"code":-147,"msg":"权重值超出范围"})"};

// A decimal int as the C library reads one (blanks, a sign, digits up to the first other
// character), added as a JSON integer when given. 0 is allowed, below 0 is not.
Refusal add_count(Members& members, const char* name, const std::string& text, const NumberTexts& texts) {
    if (text.empty()) return std::nullopt;
    int number = 0;
    try {
        // "300" gives 300 and "12abc" gives 12; "abc" is a format refusal, "99999999999" a range
        // refusal and "-1" a negative one.
        number = std::stoi(text);
    } catch (const std::invalid_argument&) {
        return texts.format;
    } catch (const std::out_of_range&) {
        return texts.range;
    }
    if (number < 0) return texts.negative;
    members[name] = number;
    return std::nullopt;
}

Refusal create_update(const DnsOperation& op, Members& members) {
    // An empty sub_domain is accepted here, unlike in remove and modify.
    if (op.domain.empty() || op.record_type.empty() || op.record_line.empty() || op.value.empty()) {
        return missing_create_update;
    }
    add_record_names(op, members);
    members["value"] = op.value;
    // TTL and weight travel as the given text in this mode; only modify turns them into integers.
    add_if_given(members, "ttl", op.ttl);
    add_if_given(members, "weight", op.weight);
    add_if_given(members, "remark", op.remark);
    return std::nullopt;
}

Refusal remove(const DnsOperation& op, Members& members) {
    if (op.domain.empty() || op.sub_domain.empty() || op.record_type.empty() || op.record_line.empty()) {
        return missing_delete;
    }
    add_record_names(op, members);
    return std::nullopt;
}

// Each filter is optional, so this mode never refuses; with none given, only the mode itself is in
// the members.
Refusal get_records(const DnsOperation& op, Members& members) {
    add_if_given(members, "domain", op.domain);
    add_if_given(members, "sub_domain", op.sub_domain);
    add_if_given(members, "record_type", op.record_type);
    return std::nullopt;
}

Refusal get_domains(const DnsOperation&, Members&) { return std::nullopt; }

Refusal modify(const DnsOperation& op, Members& members) {
    // The order of the three checks decides the answer: with only domain, sub_domain and
    // record_type given, the missing locator (-141) is reported before the missing change (-142).
    if (op.domain.empty() || op.sub_domain.empty() || op.record_type.empty()) return missing_modify;
    if (op.record_line.empty() && op.value.empty()) return missing_locator;
    if (op.new_value.empty() && op.new_record_line.empty() && op.ttl.empty() && op.weight.empty() &&
        op.remark.empty()) {
        return missing_change;
    }
    members["domain"] = op.domain;
    members["sub_domain"] = op.sub_domain;
    members["record_type"] = op.record_type;
    // The record's present line and value go out under "old_" names, so they cannot be confused
    // with the new ones. Either one is enough to get past the check above.
    add_if_given(members, "old_record_line", op.record_line);
    add_if_given(members, "old_value", op.value);
    add_if_given(members, "new_value", op.new_value);
    add_if_given(members, "new_record_line", op.new_record_line);
    // The TTL is read first: with both wrong, its refusal is the answer.
    if (Refusal refused = add_count(members, "new_ttl", op.ttl, ttl_texts)) return refused;
    // An empty weight adds nothing, while "0" adds the integer 0.
    if (Refusal refused = add_count(members, "new_weight", op.weight, weight_texts)) return refused;
    add_if_given(members, "new_remark", op.remark);
    return std::nullopt;
}

// Ties a mode's exact name to the function that checks and fills its members. A new mode needs a
// row in dns_modes, or it is answered with unknown_mode.
struct DnsMode {
    std::string_view name;
    Refusal (*add_members)(const DnsOperation&, Members&);
};
const DnsMode dns_modes[] = {
    {"create_update", create_update}, {"delete", remove},   {"get_records", get_records},
    {"get_domains", get_domains},     {"modify", modify},
};

}  // namespace

std::string api_domains_dns_operation(const DnsOperation& operation) {
    const DnsMode* mode = nullptr;
    for (const DnsMode& candidate : dns_modes) {
        // The comparison is exact, so "Modify" finds nothing. The names in the table differ, so at
        // most one row matches and the loop needs no early exit.
        if (candidate.name == operation.mode) mode = &candidate;
    }
    if (!mode) return unknown_mode;

    ActionCall call;
    try {
        call.with("mode", operation.mode);
        // A refusal may come after some members were added; call is local, so they are dropped
        // with it.
        if (Refusal refused = mode->add_members(operation, call.members)) return *refused;
    } catch (const std::exception&) {
        return building_failed;
    }
    // With no key given, call.key stays as ActionCall initialised it.
    if (!operation.key.empty()) call.key = operation.key;
    return run_service_action(actions::domains_dns_operation, call);
}

}  // namespace ltu
