/*
 * Gives each ImportCode and ErrorCode one slot in a single constexpr table of name and message
 * text: import codes take slots from 0, and error codes follow the last import code. A
 * compile-time check proves that each entry sits at its own slot and that there is one entry per
 * code, so every lookup indexes the table directly with no search. Messages carry numbered
 * placeholders that filled replaces with the caller's arguments. refusal and import_problem wrap a
 * filled message into the structs that callers pass on.
 */
#include "common/messages.h"

#include <iterator>

namespace vellora::service {

namespace {

// The counts are taken from the last enumerators, row_too_long (index 32, so 33 import codes) and
// backup_failed (so 39 error codes); a code added after either must replace it here.
constexpr std::size_t import_codes = static_cast<std::size_t>(ImportCode::row_too_long) + 1;
constexpr std::size_t error_codes = static_cast<std::size_t>(ErrorCode::backup_failed) + 1;

// Each code's place in the table: the import's codes, then the refusals.
constexpr std::size_t place(ImportCode code) {
    return static_cast<std::size_t>(code);
}
// Error codes come after every import code, so not_logged_in (0) lands at slot 33 and
// backup_failed (38) at slot 71.
constexpr std::size_t place(ErrorCode code) {
    return import_codes + static_cast<std::size_t>(code);
}

// place is kept only so table_in_order can compare it with the entry's position; name is the text
// import_code_name and error_code_name return.
struct MessageEntry {
    std::size_t place;
    std::string_view name;
    std::string_view text;
};

// Entries must follow the enumerations' order exactly, since lookups index by place; a swapped,
// missing or extra entry fails the static_assert below.
constexpr MessageEntry messages[] = {
    {place(ImportCode::not_a_price_list), "not_a_price_list", "只能导入 .xlsx 或 .csv 文件"},
    {place(ImportCode::model_missing), "model_missing", "缺少型号"},
    {place(ImportCode::models_cleaned), "models_cleaned", "{1} 个型号去掉了分隔符"},
    {place(ImportCode::model_again), "model_again", "型号 {1} 重复出现（第一次在第 {2} 行）"},
    {place(ImportCode::not_a_number), "not_a_number", "“{1}”不是数字，这一格没有导入"},
    {place(ImportCode::not_a_brand), "not_a_brand", "“{1}”不能作为品牌名"},
    {place(ImportCode::cut_apart), "cut_apart",
     "这段文字会被 Vellora 截断：不能含有 \",\" 或 \":\"，结尾也不能与引号连成它们"},
    {place(ImportCode::new_model_without_brand), "new_model_without_brand",
     "新型号必须有品牌（一列“品牌”，或给整个文件指定品牌）"},
    {place(ImportCode::row_skipped), "row_skipped", "跳过：“{1}”不是型号"},
    {place(ImportCode::rows_above_titles), "rows_above_titles", "跳过标题行（第 {1} 行）之上的第 {2} 行"},
    {place(ImportCode::no_titles), "no_titles",
     "前 20 行里没有“型号”列（也没有型號、款号、货号、Ref、Ref.、Reference 或 Model），请指定标题行或列"},
    {place(ImportCode::no_title_row), "no_title_row", "文件在第 {1} 行之前就结束了：没有列标题"},
    {place(ImportCode::no_model_column), "no_model_column", "第 {1} 行没有“型号”列"},
    {place(ImportCode::title_twice), "title_twice", "第 {1} 行的列标题“{2}”出现了两次"},
    {place(ImportCode::title_cut_apart), "title_cut_apart", "列标题“{1}”会被 Vellora 截断"},
    {place(ImportCode::sheets_not_read), "sheets_not_read", "没有读取的工作表：{1}"},
    {place(ImportCode::no_such_sheet), "no_such_sheet", "没有名为“{1}”的工作表"},
    {place(ImportCode::no_guide_price_changes), "no_guide_price_changes", "没有任何指导价变化"},
    {place(ImportCode::not_a_workbook), "not_a_workbook", "不是 .xlsx 工作簿（无法作为 ZIP 压缩包打开）"},
    {place(ImportCode::too_many_files), "too_many_files", "工作簿包含超过 {1} 个文件"},
    {place(ImportCode::part_unreadable), "part_unreadable", "{1}无法读取"},
    {place(ImportCode::part_not_unpacked), "part_not_unpacked", "{1}无法读取：无法解压"},
    {place(ImportCode::part_too_large), "part_too_large", "{1}无法读取：解压后超过 {2} MiB"},
    {place(ImportCode::entities_too_large), "entities_too_large", "{1}无法读取：其中的实体展开后超过 {2} MiB"},
    {place(ImportCode::xml_broken), "xml_broken", "{1}无法读取：第 {2} 行的 XML 有误"},
    {place(ImportCode::xml_piece_too_long), "xml_piece_too_long", "{1}无法读取：其中一段 XML 超过 {2} MiB"},
    {place(ImportCode::shared_strings_too_large), "shared_strings_too_large", "工作簿的共享字符串超过 {1} MiB"},
    {place(ImportCode::too_many_merged_ranges), "too_many_merged_ranges", "工作表合并的单元格区域超过 {1} 个"},
    {place(ImportCode::merged_ranges_overlap), "merged_ranges_overlap", "工作表中合并的单元格区域相互重叠"},
    {place(ImportCode::bad_row_number), "bad_row_number", "工作表中的行号“{1}”无效"},
    {place(ImportCode::bad_cell_name), "bad_cell_name", "工作表中的单元格名“{1}”无效"},
    {place(ImportCode::too_many_columns), "too_many_columns", "第 {1} 行在第 {2} 列有值：价格表最多 {3} 列"},
    {place(ImportCode::row_too_long), "row_too_long", "第 {1} 行的文字超过 {2} MiB"},
    {place(ErrorCode::not_logged_in), "not_logged_in", "请先登录。"},
    {place(ErrorCode::staff_only_reads), "staff_only_reads", "员工账号只能搜索和查看型号；这需要管理密码。"},
    {place(ErrorCode::csrf_token_missing), "csrf_token_missing",
     "请求没有带上本次登录的 X-CSRF-Token（见 GET /api/session），请刷新页面后再试。"},
    {place(ErrorCode::login_from_another_site), "login_from_another_site", "请从本服务自己的管理页面登录。"},
    {place(ErrorCode::too_many_logins), "too_many_logins", "登录失败次数太多，请一分钟后再试。"},
    {place(ErrorCode::no_password_set), "no_password_set",
     "还没有设置管理密码：请在服务器上运行 vellora-service set-password --data 数据目录。"},
    {place(ErrorCode::wrong_password), "wrong_password", "密码不对，请重新输入。"},
    {place(ErrorCode::body_not_json), "body_not_json", "请求内容必须是一个 JSON 对象。"},
    {place(ErrorCode::bad_page), "bad_page", "offset 必须是不小于 0 的整数，limit 必须是 1 到 {1} 的整数。"},
    {place(ErrorCode::no_such_model), "no_such_model", "目录里没有型号 {1}。"},
    {place(ErrorCode::revision_needed), "revision_needed",
     "请把读取型号时得到的 ETag 放在 If-Match 里发送（新型号用 If-None-Match: *），以免覆盖之后的修改。"},
    {place(ErrorCode::changed_since_read), "changed_since_read", "这个型号在你读取之后已被修改。"},
    {place(ErrorCode::model_body_invalid), "model_body_invalid",
     "请求内容必须是 {\"fields\":[{\"name\":\"型号\",\"value\":…},…]}。"},
    {place(ErrorCode::model_not_address), "model_not_address", "第一个字段必须是“型号”，其值与地址中的型号相同。"},
    {place(ErrorCode::model_without_fields), "model_without_fields", "这个型号没有字段。"},
    {place(ErrorCode::new_model_needs_brand), "new_model_needs_brand", "新型号必须填写品牌。"},
    {place(ErrorCode::field_names_refused), "field_names_refused", "{1}"},
    {place(ErrorCode::not_changed), "not_changed", "目录没有修改：数据库出错，请稍后再试。"},
    {place(ErrorCode::info_body_invalid), "info_body_invalid",
     "请求内容必须是 {\"fields\":[{\"name\":\"编号\",\"value\":…},…]}。"},
    {place(ErrorCode::info_needs_id), "info_needs_id", "资料记录必须有字段“编号”。"},
    {place(ErrorCode::quotation_body_invalid), "quotation_body_invalid",
     "请求内容必须是 {\"currency\":…,\"rows\":[[每 100 外币的五个价格],…]}，价格只能是数字。"},
    {place(ErrorCode::file_name_needed), "file_name_needed", "请用 ?file=名称.xlsx 或 ?file=名称.csv 给出文件名。"},
    {place(ErrorCode::import_refused), "import_refused", "{1}"},
    {place(ErrorCode::no_such_import), "no_such_import", "没有导入 #{1}。"},
    {place(ErrorCode::import_already_undone), "import_already_undone", "导入 #{1} 已经撤销过了。"},
    {place(ErrorCode::too_many_models_asked), "too_many_models_asked", "一次最多查询 {1} 个型号。"},
    {place(ErrorCode::picture_name_invalid), "picture_name_invalid", "图片名必须是一个普通的文件名。"},
    {place(ErrorCode::picture_too_large), "picture_too_large", "图片超过 {1} MiB。"},
    {place(ErrorCode::picture_too_wide), "picture_too_wide", "图片的边长超过 {1} 像素。"},
    {place(ErrorCode::picture_not_png), "picture_not_png", "这不是完整的 PNG 图片。"},
    {place(ErrorCode::picture_not_jpeg), "picture_not_jpeg", "这不是完整的 JPEG 图片。"},
    {place(ErrorCode::picture_wrong_type), "picture_wrong_type", "图片名必须以 .png、.jpg 或 .jpeg 结尾。"},
    {place(ErrorCode::picture_not_written), "picture_not_written", "图片无法保存。"},
    {place(ErrorCode::export_value_too_long), "export_value_too_long",
     "型号 {1} 的字段“{2}”有 {3} 个字符，超过 Excel 单元格能容纳的 {4} 个"},
    {place(ErrorCode::export_name_too_long), "export_name_too_long",
     "型号 {1} 的字段名“{2}”有 {3} 个字符，超过 Excel 单元格能容纳的 {4} 个"},
    {place(ErrorCode::workbook_not_written), "workbook_not_written", "工作簿无法写入"},
    {place(ErrorCode::catalogue_unreadable), "catalogue_unreadable", "目录无法读取"},
    {place(ErrorCode::export_failed), "export_failed", "目录无法导出：{1}"},
    {place(ErrorCode::backup_failed), "backup_failed", "数据库无法备份。"},
};

// The table lists every code once, in the order of the enumerations.
constexpr bool table_in_order() {
    // A missing entry shifts every later one, so its successor fails this comparison.
    for (std::size_t i = 0; i < std::size(messages); ++i) {
        if (messages[i].place != i) {
            return false;
        }
    }
    // An extra entry at the end passes the loop, so the length must also equal the total of 72
    // codes.
    return std::size(messages) == import_codes + error_codes;
}
// The build stops here rather than letting a lookup return another code's message.
static_assert(table_in_order());

// The message with {1}, {2}, … replaced by the arguments in order.
std::string filled(std::string_view text, std::initializer_list<std::string_view> arguments) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only brace, one character, brace counts: the character minus '1' is the argument's
        // index, so {1} picks the first. For {0}, or any character below '1', the unsigned
        // subtraction wraps to a huge index, and that brace is copied as written. The JSON-like
        // braces in messages such as model_body_invalid are kept, because the second character
        // after their opening brace is no closing brace.
        const std::size_t number = i + 2 < text.size() && text[i] == '{' && text[i + 2] == '}' ? text[i + 1] - '1' : 9;
        // A placeholder beyond the arguments given is copied as written: {3} with two arguments
        // stays "{3}". With ("A1", "5"), model_again gives "型号 A1 重复出现（第一次在第 5 行）".
        if (number < arguments.size()) {
            out += *(arguments.begin() + number);
            // Skips the digit and the closing brace; the loop's own increment then moves past
            // them.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

// Direct indexing is sound only because of the static_assert above.
std::string_view import_code_name(ImportCode code) {
    return messages[place(code)].name;
}

std::string_view error_code_name(ErrorCode code) {
    return messages[place(code)].name;
}

// With no arguments, any placeholders stay in the text as written.
std::string import_message(ImportCode code, std::initializer_list<std::string_view> arguments) {
    return filled(messages[place(code)].text, arguments);
}

std::string error_message(ErrorCode code, std::initializer_list<std::string_view> arguments) {
    return filled(messages[place(code)].text, arguments);
}

// Pairs the enumerator itself, not its name, with the filled message; the caller can obtain the
// name through error_code_name.
Refusal refusal(ErrorCode code, std::initializer_list<std::string_view> arguments) {
    return {code, error_message(code, arguments)};
}

// Copies the column title and the code's name into owned strings, so the problem outlives the
// views it was built from.
ImportProblem import_problem(int row, std::string_view column, ImportCode code,
                             std::initializer_list<std::string_view> arguments) {
    return {row, std::string(column), import_message(code, arguments), std::string(import_code_name(code))};
}

} // namespace vellora::service
