#pragma once
// The DNS records action of the service: create or update, delete, list and modify records of the
// user's domains, and list the domains. The request's members depend on the mode; each mode's
// required parameters are checked here before anything is sent.
#include <string>

namespace ltu {

// The parameters of one DNS operation; an empty text means "not given". In the mode "modify",
// record_line and value locate the record (old_record_line, old_value) and ttl, weight and remark
// are the new values.
struct DnsOperation {
    std::string mode;  // create_update, delete, get_records, get_domains or modify (exact)
    std::string domain;
    std::string sub_domain;
    std::string record_type;
    std::string record_line;
    std::string value;
    std::string ttl;
    std::string weight;
    std::string remark;
    std::string new_value;
    std::string new_record_line;
    // Sent as "user_temp_key" in place of the signed-in key when not empty; the held key stays.
    // A withdrawn-key answer to a request made with it logs the client out only when it is the
    // client's own key.
    std::string key;
};

// A local refusal ({"code":-1xx,...} or {"code":-1,"msg":"参数处理异常"}), the link's failure
// text ({"code":-1,"msg":"已与服务器断开连接"} when the send failed, {"code":-1,"msg":"服务器响应超时"}
// when no reply came), or the service's reply text unchanged. Only a JSON number -2 as the
// reply's "code" counts as a withdrawn key. A parameter that is not valid UTF-8 gives
// reply_request_not_text (nothing sent).
std::string api_domains_dns_operation(const DnsOperation& operation);

}  // namespace ltu
