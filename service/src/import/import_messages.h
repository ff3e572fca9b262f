// The problems and notices of an import, each a code with one Chinese
// message. The command line prints these texts and the admin page shows them
// as they are, so both say the same thing in the same words.
#pragma once

#include "catalogue_store.h"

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

// The code's name as the admin API reports it ("not_a_number").
std::string_view import_code_name(ImportCode code);

// The code's message with {1}, {2}, … replaced by the arguments in order.
std::string import_message(ImportCode code, std::initializer_list<std::string_view> arguments = {});

// The problem of row `row` (0 for the whole file) in `column` with that message.
ImportProblem import_problem(int row, std::string_view column, ImportCode code,
                             std::initializer_list<std::string_view> arguments = {});

} // namespace vellora::service
