// Every problem, notice and refusal the service gives, each a code with one
// Chinese message, in one table: an import's problems and notices, and why
// the admin API or a command refuses a request. The command line prints these
// texts, the admin API answers the code with the text, and the admin page
// shows the text as it is, so all say the same thing in the same words.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace vellora::service {

enum class ImportCode {
    not_a_price_list,
    model_missing,
    models_cleaned,
    model_again,
    not_a_number,
    not_a_brand,
    cut_apart,
    new_model_without_brand,
    row_skipped,
    rows_above_titles,
    no_titles,
    no_title_row,
    no_model_column,
    title_twice,
    title_cut_apart,
    sheets_not_read,
    no_such_sheet,
    no_guide_price_changes,
    not_a_workbook,
    too_many_files,
    part_unreadable,
    part_not_unpacked,
    part_too_large,
    entities_too_large,
    xml_broken,
    xml_piece_too_long,
    shared_strings_too_large,
    too_many_merged_ranges,
    merged_ranges_overlap,
    bad_row_number,
    bad_cell_name,
    too_many_columns,
    row_too_long,
};

// Why the admin API or a command refuses a request.
enum class ErrorCode {
    not_logged_in,
    staff_only_reads,
    csrf_token_missing,
    login_from_another_site,
    too_many_logins,
    no_password_set,
    wrong_password,
    body_not_json,
    bad_page,
    no_such_model,
    revision_needed,
    changed_since_read,
    model_body_invalid,
    model_not_address,
    model_without_fields,
    new_model_needs_brand,
    field_names_refused,
    not_changed,
    info_body_invalid,
    info_needs_id,
    quotation_body_invalid,
    file_name_needed,
    import_refused,
    no_such_import,
    import_already_undone,
    too_many_models_asked,
    picture_name_invalid,
    picture_too_large,
    picture_too_wide,
    picture_not_png,
    picture_not_jpeg,
    picture_wrong_type,
    picture_not_written,
    export_value_too_long,
    export_name_too_long,
    workbook_not_written,
    catalogue_unreadable,
    export_failed,
    backup_failed,
};

// A problem with one row of an import file, by its row number (1 is the
// title row) and column title, or a notice about the whole file (row 0); its
// code names the message (ImportCode below).
struct ImportProblem {
    int row = 0;
    std::string column;
    std::string message;
    std::string code{};
};

// A refusal as the admin API answers it: the code's name and its message.
struct Refusal {
    ErrorCode code;
    std::string message;
};

// The code's name as the admin API reports it ("not_a_number").
std::string_view import_code_name(ImportCode code);
std::string_view error_code_name(ErrorCode code);

// The code's message with {1}, {2}, … replaced by the arguments in order.
std::string import_message(ImportCode code, std::initializer_list<std::string_view> arguments = {});
std::string error_message(ErrorCode code, std::initializer_list<std::string_view> arguments = {});

// The refusal with that code and its message.
Refusal refusal(ErrorCode code, std::initializer_list<std::string_view> arguments = {});

// The problem of row `row` (0 for the whole file) in `column` with that message.
ImportProblem import_problem(int row, std::string_view column, ImportCode code,
                             std::initializer_list<std::string_view> arguments = {});

} // namespace vellora::service
