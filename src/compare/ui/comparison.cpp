/*
 * Compares up to three model numbers side by side in a report list. start_comparison cleans the
 * model box, takes the parameter names from their box plus the picture field, rebuilds and blanks
 * the rows, then fills one value column per model, so that row k holds the value of name k. Each
 * column comes from a blocking catalogue lookup that lets pending GUI events run. The picture
 * field's value goes as a URL to a pool job, which downloads it and hands the bytes back to the
 * GUI thread for the box tagged 100000 + column. mark_differences then colours the rows whose
 * values differ and, with three models, drops rows that are empty for all of them.
 */
#include "compare/ui/comparison.h"

#include "app/app_state.h"
#include "app/language.h"
#include "app/ui/colour_delegate.h"
#include "app/ui/pending_events.h"
#include "app/ui/qt_text.h"
#include "app/ui/report_list.h"
#include "catalogue/catalogue.h"
#include "pictures/ui/picture_box.h"
#include "platform/platform.h"
#include "pricing/formula_engine.h"
#include "pricing/model_numbers.h"
#include "workers/async_task.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>

namespace vellora {

namespace {

// Shown when the cleaned model list has more than kMaxModels lines; the run stops there.
constexpr const char* kTooManyModels = "目前只支持最多3个型号的参数对比，请减少型号。";
// Always appended as the last parameter name; its value is a picture URL, which is downloaded into
// a picture box instead of being written into the list.
constexpr const char* kPictureField = "图片";
// Qt's plain-text boxes separate their lines with "\n".
constexpr const char* kLineBreak = "\n";
constexpr std::size_t kMaxModels = 3;
// Column 0 holds the parameter names; columns 1 to kValueColumns hold one model each.
constexpr int kValueColumns = 3;
// mark_differences never colours or removes rows 0 and 1; it reads row 0 to tell how many columns
// are filled.
constexpr int kFirstExaminedRow = 2;
// The picture box of value column c carries the tag text of kPictureTagBase + c, so column 2 finds
// the box tagged "100002".
constexpr std::int32_t kPictureTagBase = 100000;

// Colours columns 0 through last_column inclusive, so the name column is coloured along with the
// values; a last_column of 2 colours three cells.
void colour_row(QWidget& window, ReportList& list, int row, int last_column, Colour text, Colour background) {
    for (int column = 0; column <= last_column; ++column) {
        set_cell_colour(window, list, row, column, text, background);
    }
}

// Puts back the rows an earlier run removed, with the names in column 0 as
// the created handler wrote them.
void restore_rows(ReportList& list, const TextList& names) {
    // Only appends: a list shorter than kComparisonRows grows back to that length, and a list with
    // more rows keeps them.
    while (list.rowCount() < kComparisonRows) {
        list.append_row();
    }
    // Name i goes to row i, the same row that fill_model_column writes value i into; rows past the
    // last name keep whatever column 0 already holds.
    for (std::size_t i = 0; i < names.size(); ++i) {
        list.set_cell_text(static_cast<int>(i), 0, shown_text(names[i]));
    }
}

// Empties the value columns and shows every cell black on green.
void reset_cells(QWidget& window, ReportList& list, std::size_t rows) {
    // Only the first rows rows are blanked and recoloured, one per parameter name including the
    // picture field; later rows are left as they are.
    for (int row = 0; row < static_cast<int>(rows); ++row) {
        for (int column = 1; column <= kValueColumns; ++column) {
            list.set_cell_text(row, column, std::string());
        }
        colour_row(window, list, row, kValueColumns, kColourBlack, kColourGreen);
    }
}

// Titles the column with the model, looks the model up and writes the value of each name into that
// name's row. An unknown or unreachable model gives an empty record, so every cell of its column
// stays empty.
void fill_model_column(QWidget& window, ReportList& list, int column, const std::string& model, const TextList& names) {
    list.set_column_title(column, model);
    // let_pending_events_run lets other GUI handlers run while the lookup waits, which is why
    // start_comparison passes copies of its lists.
    const std::string record = catalogue_query(model, let_pending_events_run);
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::string value = record_field_value(record, names[k]);
        if (names[k] == kPictureField) {
            // The guard is a QPointer, so a job that ends after the window is gone touches
            // nothing. The column doubles as the picture index, so the picture lands in the box
            // tagged 100000 + column, and its list cell stays empty.
            worker_pool().start(
                [guard = QPointer<QObject>(&window), column, value] { load_compare_picture(guard, column, value); });
        } else {
            list.set_cell_text(static_cast<int>(k), column, shown_text(value));
        }
    }
}

// Marks the rows from row 2 on where the models differ; with three models a
// row that is empty (or one blank) for all of them is removed, and the row
// that moves up into its place is examined next.
void mark_differences(QWidget& window, ReportList& list, int models) {
    // The model count comes from row 0, not from models: text in column 3 means three models, and
    // text in column 2 means at least two. With one model nothing is marked.
    const bool three_models = !list.cell_text(0, 3).empty();
    const bool two_models = !list.cell_text(0, 2).empty();
    if (!three_models && !two_models) {
        return;
    }
    int row = kFirstExaminedRow;
    while (row < list.rowCount()) {
        const std::string first = list.cell_text(row, 1);
        const std::string second = list.cell_text(row, 2);
        const std::string third = list.cell_text(row, 3);
        // With two models only columns 1 and 2 are compared.
        bool differs = first != second;
        if (three_models) {
            differs = differs || second != third;
            // Example: if rows 7 and 8 are empty for all three models, row 7 is deleted, the old
            // row 8 becomes row 7 and is deleted too, and the old row 9 is examined next as row 7.
            // With two models, empty rows are kept.
            if (!differs && (first.empty() || first == " ")) {
                list.delete_row(row);
                continue;
            }
        }
        if (differs) {
            colour_row(window, list, row, models, kColourRed, kColourSilver);
        }
        ++row;
    }
}

} // namespace

// The window is the connection's context, so the handler goes away when the window is destroyed;
// the controls are copied into the lambda.
void install_comparison_handlers(const ComparisonControls& controls) {
    QObject::connect(controls.start, &QPushButton::clicked, controls.window,
                     [controls] { start_comparison(controls); });
}

void start_comparison(const ComparisonControls& controls) {
    QWidget& window = *controls.window;
    ReportList& list = *controls.list;
    // The list stays disabled while the lookups run and pending events are processed. It is
    // enabled again only after every column is filled.
    list.setEnabled(false);
    AppState& state = app_state();

    // The cleaned text is written back into the box, so the box shows exactly the models that are
    // looked up.
    const std::string cleaned = clean_model_list(std_text(controls.models->toPlainText()));
    controls.models->setPlainText(qt_text(cleaned));
    state.models_to_compare = split_text(cleaned, kLineBreak);

    state.parameter_names = split_text(std_text(controls.parameter_names->toPlainText()), kLineBreak);
    state.parameter_names.push_back(kPictureField);
    // Rows are restored before they are reset, so all kComparisonRows rows exist again after an
    // earlier run deleted some.
    restore_rows(list, state.parameter_names);
    reset_cells(window, list, state.parameter_names.size());

    // Copies: pending GUI events run during the lookups and may start another run.
    const TextList models = state.models_to_compare;
    // This check comes after the rows were reset, so a refused run leaves the list blanked.
    if (models.size() > kMaxModels) {
        show_message(&window, shown_text(kTooManyModels));
        return;
    }
    const TextList names = state.parameter_names;
    // Model j fills column j + 1, one blocking lookup after another.
    for (std::size_t j = 0; j < models.size(); ++j) {
        fill_model_column(window, list, static_cast<int>(j + 1), models[j], names);
    }
    list.setEnabled(true);
    // Runs only after every column is filled, because it compares across columns and may delete
    // rows.
    mark_differences(window, list, static_cast<int>(models.size()));
}

// Runs on a pool thread, so the download blocks only that thread. The bytes are then moved into a
// call on the GUI thread, where the box is found and updated.
void load_compare_picture(const QPointer<QObject>& window, std::int32_t index, const std::string& url) {
    std::string bytes = platform().http_get(url);
    call_on_gui_thread(window, [window, index, bytes = std::move(bytes)]() mutable {
        // When no box carries the tag, the bytes are dropped.
        if (PictureBox* box = find_compare_picture_box(*static_cast<QWidget*>(window.data()), index)) {
            box->set_picture_bytes(std::move(bytes));
        }
    });
}

PictureBox* find_compare_picture_box(QWidget& window, std::int32_t index) {
    // The sum is widened to qint64 so that kPictureTagBase + index cannot overflow; index 3 gives
    // "100003".
    const QString tag = QString::number(static_cast<qint64>(kPictureTagBase) + index);
    // findChildren searches all descendants, and the first box with a matching tag wins.
    for (PictureBox* box : window.findChildren<PictureBox*>()) {
        if (box->property("tag").toString() == tag) {
            return box;
        }
    }
    return nullptr;
}

} // namespace vellora
