/*
 * Maps each ImportCode to its API name and its Chinese message through one table indexed by the
 * enumeration value, and fills numbered placeholders in those messages. A compile-time check ties
 * the table to the enumeration, so a code added without its row, or out of order, stops the build.
 */
#include "import_messages.h"

#include <iterator>

namespace vellora::service {

namespace {

// One row of the table: the code, the name reported by the API, and the message with its {1}, {2}
// placeholders.
struct MessageEntry {
    ImportCode code;
    std::string_view name;
    std::string_view text;
};

// The rows must follow the enumeration order exactly, because entry() indexes by the code's value
// instead of searching.
constexpr MessageEntry messages[] = {
    {ImportCode::not_a_price_list, "not_a_price_list", "只能导入 .xlsx 或 .csv 文件"},
    {ImportCode::model_missing, "model_missing", "缺少型号"},
    {ImportCode::models_cleaned, "models_cleaned", "{1} 个型号去掉了分隔符"},
    {ImportCode::model_again, "model_again", "型号 {1} 重复出现（第一次在第 {2} 行）"},
    {ImportCode::not_a_number, "not_a_number", "“{1}”不是数字，这一格没有导入"},
    {ImportCode::not_a_brand, "not_a_brand", "“{1}”不能作为品牌名"},
    {ImportCode::cut_apart, "cut_apart",
     "这段文字会被 Vellora 截断：不能含有 \",\" 或 \":\"，结尾也不能与引号连成它们"},
    {ImportCode::new_model_without_brand, "new_model_without_brand",
     "新型号必须有品牌（一列“品牌”，或给整个文件指定品牌）"},
    {ImportCode::row_skipped, "row_skipped", "跳过：“{1}”不是型号"},
    {ImportCode::rows_above_titles, "rows_above_titles", "跳过标题行（第 {1} 行）之上的第 {2} 行"},
    {ImportCode::no_titles, "no_titles",
     "前 20 行里没有“型号”列（也没有型號、款号、货号、Ref、Ref.、Reference 或 Model），请指定标题行或列"},
    {ImportCode::no_title_row, "no_title_row", "文件在第 {1} 行之前就结束了：没有列标题"},
    {ImportCode::no_model_column, "no_model_column", "第 {1} 行没有“型号”列"},
    {ImportCode::title_twice, "title_twice", "第 {1} 行的列标题“{2}”出现了两次"},
    {ImportCode::title_cut_apart, "title_cut_apart", "列标题“{1}”会被 Vellora 截断"},
    {ImportCode::sheets_not_read, "sheets_not_read", "没有读取的工作表：{1}"},
    {ImportCode::no_such_sheet, "no_such_sheet", "没有名为“{1}”的工作表"},
    {ImportCode::no_guide_price_changes, "no_guide_price_changes", "没有任何指导价变化"},
    {ImportCode::not_a_workbook, "not_a_workbook", "不是 .xlsx 工作簿（无法作为 ZIP 压缩包打开）"},
    {ImportCode::too_many_files, "too_many_files", "工作簿包含超过 {1} 个文件"},
    {ImportCode::part_unreadable, "part_unreadable", "{1}无法读取"},
    {ImportCode::part_not_unpacked, "part_not_unpacked", "{1}无法读取：无法解压"},
    {ImportCode::part_too_large, "part_too_large", "{1}无法读取：解压后超过 {2} MiB"},
    {ImportCode::entities_too_large, "entities_too_large", "{1}无法读取：其中的实体展开后超过 {2} MiB"},
    {ImportCode::xml_broken, "xml_broken", "{1}无法读取：第 {2} 行的 XML 有误"},
    {ImportCode::xml_piece_too_long, "xml_piece_too_long", "{1}无法读取：其中一段 XML 超过 {2} MiB"},
    {ImportCode::shared_strings_too_large, "shared_strings_too_large", "工作簿的共享字符串超过 {1} MiB"},
    {ImportCode::too_many_merged_ranges, "too_many_merged_ranges", "工作表合并的单元格区域超过 {1} 个"},
    {ImportCode::merged_ranges_overlap, "merged_ranges_overlap", "工作表中合并的单元格区域相互重叠"},
    {ImportCode::bad_row_number, "bad_row_number", "工作表中的行号“{1}”无效"},
    {ImportCode::bad_cell_name, "bad_cell_name", "工作表中的单元格名“{1}”无效"},
    {ImportCode::too_many_columns, "too_many_columns", "第 {1} 行在第 {2} 列有值：价格表最多 {3} 列"},
    {ImportCode::row_too_long, "row_too_long", "第 {1} 行的文字超过 {2} MiB"},
};

// The table lists every code once, in the order of the enumeration.
constexpr bool table_in_order() {
    // Position i must hold the code whose value is i. Together with the size check below, this
    // gives every code exactly one row.
    for (std::size_t i = 0; i < std::size(messages); ++i) {
        if (static_cast<std::size_t>(messages[i].code) != i) {
            return false;
        }
    }
    // The count is right only while row_too_long stays the last enumerator.
    return std::size(messages) == static_cast<std::size_t>(ImportCode::row_too_long) + 1;
}
static_assert(table_in_order());

// This is a plain array index; the static_assert above is what makes it land on the matching row.
const MessageEntry& entry(ImportCode code) {
    return messages[static_cast<std::size_t>(code)];
}

} // namespace

std::string_view import_code_name(ImportCode code) {
    return entry(code).name;
}

std::string import_message(ImportCode code, std::initializer_list<std::string_view> arguments) {
    const std::string_view text = entry(code).text;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A placeholder is exactly three characters, a brace, a digit and a brace, so only {1} to
        // {9} are recognised. The digit minus '1' is converted to size_t, so {0} or a non-digit
        // wraps to a huge number and, like the fallback 9, matches no argument, leaving the
        // characters copied as they are. For example, models_cleaned with {"3"} gives "3
        // 个型号去掉了分隔符".
        const std::size_t number = i + 2 < text.size() && text[i] == '{' && text[i + 2] == '}' ? text[i + 1] - '1' : 9;
        // A placeholder with no matching argument, such as {2} when only one argument is passed,
        // stays in the output as written.
        if (number < arguments.size()) {
            // This skips the digit and the closing brace; the loop's own increment passes the last
            // character.
            out += *(arguments.begin() + number);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

ImportProblem import_problem(int row, std::string_view column, ImportCode code,
                             std::initializer_list<std::string_view> arguments) {
    // Each problem carries both the readable text and the stable code name, so callers can tell
    // problems apart without matching the Chinese text.
    return {row, std::string(column), import_message(code, arguments), std::string(import_code_name(code))};
}

} // namespace vellora::service
