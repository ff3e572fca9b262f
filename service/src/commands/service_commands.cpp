/*
 * Reads the maintenance command line of vellora-service and runs one of five commands on the
 * catalogue store opened from --data DIR. run_service_command first checks argv[1] against the
 * command list and returns nothing for any other word, so the caller goes on to serve. parse then
 * reads options from argv[2] on into a CommandLine and keeps every word not starting with "--" as
 * a positional argument. After the argument count and role are checked, the store is opened and
 * the command dispatched. Failures print to stderr and return 1, while bad usage prints the usage
 * text and returns 2.
 */
#include "commands/service_commands.h"

#include "admin/password.h"
#include "common/host_io.h"
#include "import/catalogue_export.h"
#include "import/importer.h"
#include "store/catalogue_store.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::service {

namespace {

constexpr const char* usage =
    "usage: vellora-service import --data DIR FILE [--brand 品牌] [--dry-run] [--all-or-nothing]\n"
    "           [--header-row N] [--sheet NAME | --all-sheets] [--map 'TITLE=TARGET']... [--supplier NAME]\n"
    "       vellora-service undo-import --data DIR N\n"
    "       vellora-service export --data DIR OUT.xlsx\n"
    "       vellora-service backup --data DIR OUT.db\n"
    "       vellora-service set-password --data DIR [--role admin|staff]\n"
    "           (the password is read from standard input)\n";

// Options as parsed, with role defaulting to "admin" and header_row 0 meaning none was given,
// since parse stores only rows above 0. columns gathers every --map in order, and arguments holds
// the positional words.
struct CommandLine {
    std::string data_dir;
    std::string brand;
    std::string role = "admin";
    bool dry_run = false;
    bool all_or_nothing = false;
    int header_row = 0;
    std::string sheet;
    bool all_sheets = false;
    ColumnMap columns;
    std::string supplier;
    std::vector<std::string> arguments;
};

// A value an option needs, or nothing (having said so) when it is missing or wrong.
std::optional<std::string> option_value(int argc, char** argv, int& i) {
    if (i + 1 >= argc) {
        std::fprintf(stderr, "vellora-service: %s needs a value\n", argv[i]);
        return std::nullopt;
    }
    // The pre-increment moves the caller's index onto the value, so parse's loop does not read the
    // value again as a word.
    return std::string(argv[++i]);
}

std::optional<CommandLine> parse(int argc, char** argv) {
    CommandLine line;
    // Starts at 2 because argv[1] is the command. A repeated option keeps its last value, except
    // --map, which adds a column each time.
    for (int i = 2; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--data" || word == "--brand" || word == "--role" || word == "--sheet" || word == "--supplier") {
            const std::optional<std::string> value = option_value(argc, argv, i);
            if (!value) {
                return std::nullopt;
            }
            (word == "--data"    ? line.data_dir
             : word == "--brand" ? line.brand
             : word == "--role"  ? line.role
             : word == "--sheet" ? line.sheet
                                 : line.supplier) = *value;
        } else if (word == "--header-row" || word == "--map") {
            const std::optional<std::string> value = option_value(argc, argv, i);
            // choice is set only for --map and row_read only for --header-row, so a missing or
            // unreadable value leaves both false. For example, "--header-row 0" reads as a number
            // but fails row > 0 and is rejected.
            const auto choice = value && word == "--map" ? parse_column_choice(*value) : std::nullopt;
            int row = 0;
            const bool row_read =
                value && word == "--header-row" &&
                std::from_chars(value->data(), value->data() + value->size(), row).ec == std::errc() && row > 0;
            if (!choice && !row_read) {
                std::fprintf(stderr, "vellora-service: %s wants %s\n", word.data(),
                             word == "--map" ? "'TITLE=TARGET'" : "a row number from 1");
                return std::nullopt;
            }
            if (choice) {
                line.columns.push_back(*choice);
            } else {
                line.header_row = row;
            }
        } else if (word == "--all-sheets") {
            line.all_sheets = true;
        } else if (word == "--dry-run") {
            line.dry_run = true;
        } else if (word == "--all-or-nothing") {
            line.all_or_nothing = true;
        } else if (word.rfind("--", 0) == 0) {
            std::fprintf(stderr, "vellora-service: unknown option %s\n", argv[i]);
            return std::nullopt;
        } else {
            line.arguments.emplace_back(word);
        }
    }
    // Every command needs the data directory, because the store is opened before dispatch.
    if (line.data_dir.empty()) {
        std::fprintf(stderr, "vellora-service: --data DIR is required\n");
        return std::nullopt;
    }
    return line;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "vellora-service: %s\n", message.c_str());
    return 1;
}

} // namespace

std::optional<int> run_service_command(int argc, char** argv) {
    if (argc < 2) {
        return std::nullopt;
    }
    const std::string_view command = argv[1];
    static constexpr std::string_view commands[] = {"import", "undo-import", "export", "backup", "set-password"};
    // An unknown command returns before parsing, so nothing is printed and the caller serves.
    if (std::find(std::begin(commands), std::end(commands), command) == std::end(commands)) {
        return std::nullopt;
    }
    const std::optional<CommandLine> line = parse(argc, argv);
    // set-password takes no positional argument and each other command exactly one. The role is
    // checked for every command, although only set-password uses it.
    const std::size_t wanted = command == "set-password" ? 0 : 1;
    if (!line || line->arguments.size() != wanted || (line->role != "admin" && line->role != "staff")) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::string error;
    std::unique_ptr<CatalogueStore> store = CatalogueStore::open(line->data_dir, error);
    if (!store) {
        return fail(error);
    }
    if (command == "import") {
        const std::string& path = line->arguments.front();
        const std::optional<std::string> bytes = read_file_bytes(path);
        if (!bytes) {
            return fail(path + ": cannot be read");
        }
        // Only the file name goes into the request. The bytes were already read from the full
        // path.
        const ImportRequest request{std::filesystem::path(path).filename().string(),
                                    line->brand,
                                    line->dry_run,
                                    line->all_or_nothing,
                                    line->header_row,
                                    line->sheet,
                                    line->all_sheets,
                                    line->columns,
                                    line->supplier};
        const std::optional<ImportSummary> summary = import_price_list(*store, *bytes, request, error);
        if (!summary) {
            return fail(error);
        }
        std::cout << import_report(*summary, request) << std::flush;
        // A dry run always returns 0. A real import that wrote nothing returns 1 after its report
        // is printed.
        return summary->written || request.dry_run ? 0 : 1;
    }
    if (command == "undo-import") {
        const std::string& text = line->arguments.front();
        std::int64_t id = 0;
        // The text must start with a number. Whether that import exists is left to undo_import.
        if (std::from_chars(text.data(), text.data() + text.size(), id).ec != std::errc()) {
            return fail("undo-import wants the import's number, not \"" + text + "\"");
        }
        if (!store->undo_import(id, error)) {
            return fail(error);
        }
        std::cout << "import " << id << " undone\n";
        return 0;
    }
    if (command == "export") {
        if (!export_catalogue(*store->snapshot(), line->arguments.front(), error)) {
            return fail(line->arguments.front() + ": " + error);
        }
        std::cout << "exported to " << line->arguments.front() << "\n";
        return 0;
    }
    if (command == "backup") {
        if (!store->backup(line->arguments.front(), error)) {
            return fail(line->arguments.front() + ": " + error);
        }
        std::cout << "backed up to " << line->arguments.front() << "\n";
        return 0;
    }
    // Only set-password reaches this point. It reads a single line from standard input.
    std::string password;
    std::getline(std::cin, password);
    // A line ending in CRLF would otherwise keep the '\r' as part of the password. The length
    // check comes after, so "abcdefg" followed by CRLF counts 7 characters and is rejected.
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    if (password.size() < 8) {
        return fail("the password must have at least 8 characters");
    }
    // One password opens one role: a staff password that is also the admin
    // password would log staff in as the admin.
    const Role role = line->role == "staff" ? Role::staff : Role::admin;
    const Role other = role == Role::staff ? Role::admin : Role::staff;
    const std::string other_hash = store->password_hash(other);
    // An empty hash means the other role has no password yet, so there is nothing to compare.
    if (!other_hash.empty() && password_matches(password, other_hash)) {
        return fail("the admin and staff passwords must differ");
    }
    const std::string hash = hash_password(password);
    // An empty result from hash_password counts as failure before the store is touched, and the
    // message says which of the two steps failed.
    if (hash.empty() || !store->set_password_hash(hash, error, role)) {
        return fail(hash.empty() ? "the password could not be hashed" : error);
    }
    std::cout << line->role << " password set\n";
    return 0;
}

} // namespace vellora::service
