"""Runs the benchmark executables and prints one table of figures and targets.

Each benchmark runs in its own process with Google Benchmark's JSON output;
its peak memory is the process's maximum resident set size.
"""
import json
import os
import subprocess
import sys
import tempfile

# (executable, benchmark name prefix, what the line says, how to read the figure, target, unit)
# A figure is read from the JSON entry as: "rate" = 1e9 / real ns per iteration,
# "ms" = real time in ms, "value:NAME" = that counter as it is, any other
# name = that counter (in seconds) in ms.
LINES = [
    ("formula_bench", "BM_DefaultCostFormula", "formula evaluations per second (cost formula)", "rate", (">=", 1e6), "/s"),
    ("formula_bench", "BM_DefaultSaleFormula", "formula evaluations per second (sale formula)", "rate", (">=", 1e6), "/s"),
    ("lookup_bench", "BM_LookupRoundTrip", "lookup round trip on loopback (record + picture)", "ms", ("<", 50.0), "ms"),
    ("offline_cache_bench", "BM_LookupFromCache", "lookup served from the offline cache (record + picture)", "ms", ("<=", 2.0), "ms"),
    ("offline_cache_bench", "BM_LookupAfterFirstFailure", "lookup, service unreachable, after the first failure", "ms", ("<=", 50.0), "ms"),
    ("batch_pricing_bench", "BM_BatchPricing/1000/0", "batch pricing per model, loopback", "per_model", ("<", 2.0), "ms"),
    ("batch_pricing_bench", "BM_BatchPricing/40/50", "batch pricing per model, service delay 50 ms", "per_model", None, "ms"),
    ("sort_bench", "BM_SortByProfitAscending/10000", "sort 10000 x 19 by a number column", "ms", ("<", 200.0), "ms"),
    ("sort_bench", "BM_SortByProfitAscending/100000", "sort 100000 x 19 by a number column", "ms", ("<", 60.0), "ms"),
    ("batch_window_bench", "BM_SortInTheBatchWindow/10000", "sort 10000 x 19 in the batch window (click to repainted)", "ms", ("<", 100.0), "ms"),
    ("sort_bench", "BM_SortByModelAscending/10000", "sort 10000 x 19 by a text column", "ms", ("<", 200.0), "ms"),
    ("batch_window_bench", "BM_BatchWindow/200/50/0", "batch window, 200 models, service delay 50 ms (connections as the service allows)", "ms", ("<", 1500.0), "ms"),
    ("batch_window_bench", "BM_BatchWindow/200/50/8", "batch window, 200 models, service delay 50 ms, 8 connections fixed", "ms", None, "ms"),
    ("batch_window_bench", "BM_BatchWindowLateService/200/1", "batch window, 200 models, plain service (no allowance header, 50 ms late, HTTP/1.0 close): 8 connections, floor 2500 ms", "ms", ("<=", 3000.0), "ms"),
    ("batch_window_bench", "BM_BatchWindowLateService/200/0", "the same, answers without Content-Length (body ends at the close)", "ms", ("<=", 3000.0), "ms"),
    ("batch_window_bench", "BM_PlainClientLateService/200", "the same 200 models by a plain client: 8 threads, two requests per model, no window", "ms", None, "ms"),
    ("batch_window_bench", "BM_BatchWindow/1000/0", "batch window per model, loopback", "per_model", ("<", 1.0), "ms"),
    ("lookup_window_bench", "BM_LookupClickToDetail", "lookup click to detail shown, loopback", "ms", ("<", 2.0), "ms"),
    ("lookup_window_bench", "BM_LookupClickToDetail", "lookup click to picture shown (whole lookup), loopback", "whole_lookup", None, "ms"),
    ("lookup_window_bench", "BM_LookupLongestStall", "longest GUI-thread stall, lookup against a 3 s service", "longest_stall", ("<", 50.0), "ms"),
    ("lookup_window_bench", "BM_LookupLongestStall", "longest gap between 5 ms clock ticks in that lookup", "longest_gap_wall", None, "ms"),
    ("lookup_window_bench", "BM_LookupLongestStall", "this machine's latest wake-up of a 5 ms sleeper meanwhile", "machine_wakeup_late", None, "ms"),
    ("export_bench", "BM_ExportToExcel/10000", "export 10000 rows to a workbook", "ms", ("<", 1000.0), "ms"),
    ("picture_grid_bench", "BM_PictureGrid", "grid of 390 pictures, time to the last picture", "ms", ("<", 3000.0), "ms"),
    ("startup_bench", "BM_StartToShownMainWindow", "program start to a shown main window", "ms", ("<", 1000.0), "ms"),
    ("catalogue_db_bench", "BM_ProtocolAnswerFrom50000Models", "service record answer, 50000-model database (median)", "median", ("<", 1.0), "ms"),
    ("catalogue_db_bench", "BM_Import10000RowXlsx", "import of a 10000-row .xlsx", "ms", ("<", 5000.0), "ms"),
    ("catalogue_db_bench", "BM_ProtocolAnswerDuringImport", "service record answer while an import runs (median)", "median", ("<", 1.0), "ms"),
    ("catalogue_db_bench", "BM_ProtocolAnswerDuringImport", "service record answer while an import runs (slowest)", "slowest", None, "ms"),
    ("service_json_bench", "BM_ProtocolAnswer", "16-field records written in the protocol's answer style per second", "rate", None, "/s"),
    ("service_json_bench", "BM_StoredFieldsWrite", "16-field records written to the store's fields column per second", "rate", None, "/s"),
    ("service_json_bench", "BM_StoredFieldsRead", "16-field records read from the store's fields column per second", "rate", None, "/s"),
    ("service_load_bench", "BM_LookupWhileConnectionsTrickle", "service lookup while 2000 connections trickle headers (slowest)", "slowest", ("<", 200.0), "ms"),
    ("service_load_bench", "BM_IdleKeepAliveConnections", "idle keep-alive connections answered and held open", "value:held_open", (">=", 10000), "connections"),
    ("service_load_bench", "BM_IdleKeepAliveConnections", "service memory with those connections", "value:rss_mib", ("<=", 512.0), "MiB"),
    ("service_load_bench", "BM_ThroughputAgainstNginx", "service lookups per second at 64 connections (wrk)", "value:service_requests_per_s", None, "/s"),
    ("service_load_bench", "BM_ThroughputAgainstNginx", "nginx, the same answer as a static file (wrk)", "value:nginx_requests_per_s", None, "/s"),
    ("service_load_bench", "BM_ThroughputAgainstNginx", "service throughput as a share of nginx's", "value:ratio_to_nginx", (">=", 0.8), "x"),
    ("service_load_bench", "BM_ThroughputAgainstNginx", "service context switches per request", "value:service_switches_per_request", None, ""),
    ("service_load_bench", "BM_ThroughputAgainstNginx", "nginx context switches per request", "value:nginx_switches_per_request", None, ""),
    ("catalogue_scale_bench", "BM_StartToFirstAnswer", "large catalogue: service start to first answer", "seconds", ("<=", 1000.0), "ms"),
    ("catalogue_scale_bench", "BM_LookupMedian", "large catalogue: record answer (median)", "median", ("<=", 1.0), "ms"),
    ("catalogue_scale_bench", "BM_EditToServed", "large catalogue: admin edit until served (slowest of 20)", "slowest", ("<=", 50.0), "ms"),
    ("catalogue_scale_bench", "BM_MemoryOverEdits", "large catalogue: service memory after the edits", "value:rss_after_mib", ("<=", 512.0), "MiB"),
    ("catalogue_scale_bench", "BM_MemoryOverEdits", "large catalogue: memory after a tenth of the edits", "value:rss_after_tenth_mib", None, "MiB"),
    ("catalogue_scale_bench", "BM_ImportCsvAgainstSqliteShell", "large catalogue: CSV import / sqlite3 .import time", "value:ratio", ("<=", 3.0), "x"),
    ("catalogue_scale_bench", "BM_ImportCsvAgainstSqliteShell", "large catalogue: CSV import time", "seconds", None, "ms"),
    ("catalogue_scale_bench", "BM_ImportCsvAgainstSqliteShell", "large catalogue: CSV import peak memory above start", "value:peak_above_start_mib", ("<=", 256.0), "MiB"),
    ("catalogue_scale_bench", "BM_ReadsDuringImport", "large catalogue: record answer during an import (p99)", "lookup_p99", ("<=", 50.0), "ms"),
    ("catalogue_scale_bench", "BM_ReadsDuringImport", "large catalogue: history read during an import (p99)", "history_p99", ("<=", 50.0), "ms"),
    ("catalogue_scale_bench", "BM_DatabaseSizeAgainstOneTable", "large catalogue: database size / one plain table", "value:ratio", ("<=", 3.0), "x"),
    ("catalogue_scale_bench", "BM_UndoImport", "large catalogue: undo of an import / the import alone", "value:ratio_to_import", ("<=", 3.0), "x"),
    ("catalogue_scale_bench", "BM_ExportXlsx", "large catalogue: export peak memory above start", "value:peak_above_start_mib", ("<=", 256.0), "MiB"),
]
MEMORY_TARGETS_MIB = {"picture_grid_bench": 300.0}


def run(executable):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        path = out.name
    env = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"))
    process = subprocess.Popen([executable, f"--benchmark_out={path}", "--benchmark_out_format=json"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(process.pid, 0)
    stderr = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    try:
        with open(path) as f:
            data = json.load(f)
    except (OSError, ValueError):
        data = {"benchmarks": []}
    os.unlink(path)
    return data["benchmarks"], usage.ru_maxrss / 1024.0, os.waitstatus_to_exitcode(status), stderr


def figure(entry, how):
    if how.startswith("value:"):
        return entry[how[len("value:"):]]
    if how in ("rate", "ms"):
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[entry.get("time_unit", "ns")]
        real_ms = entry["real_time"] * scale
        return 1000.0 / real_ms if how == "rate" else real_ms
    return entry[how] * 1000.0


def main():
    bench_dir = sys.argv[1]
    results = {}
    rows = []
    all_met = True
    for executable, prefix, label, how, target, unit in LINES:
        path = os.path.join(bench_dir, executable)
        if not os.path.exists(path):
            rows.append((label, "-", "-", "not built", "-"))
            continue
        if executable not in results:
            results[executable] = run(path)
        entries, peak_mib, code, stderr = results[executable]
        entry = next((e for e in entries if e["name"].startswith(prefix) and e.get("run_type") != "aggregate"), None)
        if entry is None or "error_message" in entry:
            reason = entry.get("error_message") if entry else (stderr.strip().splitlines() or ["no result"])[-1]
            rows.append((label, "-", "-", f"failed: {reason}", f"{peak_mib:.0f} MiB"))
            all_met = False
            continue
        value = figure(entry, how)
        if target is None:
            verdict, target_text = "information", "-"
        else:
            op, bound = target
            met = {">=": value >= bound, "<=": value <= bound, "<": value < bound}[op]
            all_met = all_met and met
            verdict = "met" if met else "NOT MET"
            target_text = f"{op} {bound:g} {unit}"
        memory_target = MEMORY_TARGETS_MIB.get(executable)
        memory = f"{peak_mib:.0f} MiB"
        if memory_target is not None:
            memory += f" (< {memory_target:g}: {'met' if peak_mib < memory_target else 'NOT MET'})"
            all_met = all_met and peak_mib < memory_target
        shown = f"{value:,.0f} {unit}" if how == "rate" or unit in ("/s", "connections") else f"{value:.3f} {unit}"
        rows.append((label, shown, target_text, verdict, memory))
    headers = ("benchmark", "figure", "target", "verdict", "peak memory")
    widths = [max(len(str(r[i])) for r in rows + [headers]) for i in range(len(headers))]
    line = " | ".join(h.ljust(w) for h, w in zip(headers, widths))
    print(line)
    print("-+-".join("-" * w for w in widths))
    for row in rows:
        print(" | ".join(str(c).ljust(w) for c, w in zip(row, widths)))
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
