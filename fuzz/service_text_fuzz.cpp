// libFuzzer target for everything that reads service answers: escape
// decoding, marker cuts, record fields, the quotation-page parser and cookie
// merging. Any bytes must be handled without a crash, a hang or a sanitizer
// report, and the decoded text must always be valid UTF-8.
#include "catalogue/catalogue.h"
#include "net/text_extract.h"
#include "net/web_request.h"
#include "rates/exchange_rates.h"
#include "text/gbk.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.empty() ? 0 : static_cast<std::size_t>(data[0]) % (input.size() + 1);
    const std::string_view first = input.substr(0, split);
    const std::string_view second = input.substr(split);

    const std::string decoded = vellora::decode_unicode_escapes(input);
    if (!vellora::is_valid_utf8(decoded)) {
        std::abort();
    }
    if (!vellora::is_valid_utf8(vellora::unicode_bytes_to_text(input))) {
        std::abort();
    }
    const std::string record = vellora::text_between(input, "{#引号", "}", 0, true);
    (void)vellora::texts_between(second, "<td>", "</td>", static_cast<int>(split));
    (void)vellora::record_field_value(decoded, "图片");
    (void)vellora::record_field_value(record, first);
    (void)vellora::rate_from_page(input, "<td>欧元</td>");
    (void)vellora::merge_cookie_texts(first, second);
    return 0;
}
