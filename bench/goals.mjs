// Prints the store-scale goals, each figure beside its floor or baseline from the same run,
// from the JSON that scripts/bench had the benchmarks write into RESULTS_DIR.
// Usage: node bench/goals.mjs RESULTS_DIR
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';

const dir = process.argv[2];
const counters = (file, name) => {
  const path = join(dir, file);
  if (!existsSync(path)) return null;
  const found = JSON.parse(readFileSync(path, 'utf8')).benchmarks.find((b) => b.name.startsWith(name));
  return found ?? null;
};
const scan = counters('bench_sales.json', 'BM_ScanAcrossPulls');
const build = counters('bench_sales.json', 'BM_SnapshotBuild');
const memory = counters('bench_sales_memory.json', 'BM_CataloguePeakMemory');
const sale = counters('bench_sale.json', 'BM_FinalizeSideBySide');
const shift = counters('bench_sale.json', 'BM_ShiftSalesFirstRows');
const readJson = (name) =>
  existsSync(join(dir, name)) ? JSON.parse(readFileSync(join(dir, name), 'utf8')) : null;
const program = readJson('program.json');
const storeDay = readJson('store-day.json');

const ms = (us) => us / 1000;
const rows = [];
const row = (goal, limit, figure, floorName, floor, ratio, met) =>
  rows.push([goal, limit, figure, floorName, floor, ratio, met ? 'met' : 'MISSED']);
const f = (x, digits = 2) => (x === undefined || x === null ? '-' : Number(x).toFixed(digits));

if (scan) {
  row('1 scan p99 across pulls (ms)', '<= 5', f(ms(scan.pull_p99_us)), 'steady p99',
      f(ms(scan.steady_p99_us)), f(scan.pull_p99_us / scan.steady_p99_us),
      ms(scan.pull_p99_us) <= 5 && scan.stale === 0);
  row('1 scan p50 / max across pulls (ms)', '-', `${f(ms(scan.pull_p50_us))} / ${f(ms(scan.pull_max_us))}`,
      'steady p50 / max', `${f(ms(scan.steady_p50_us))} / ${f(ms(scan.steady_max_us))}`,
      f(scan.pull_p50_us / scan.steady_p50_us), true);
  row('5 first scan of a login (ms)', '<= 1000', f(scan.first_scan_ms), 'steady p50',
      f(ms(scan.steady_p50_us)), f(scan.first_scan_ms / ms(scan.steady_p50_us)), scan.first_scan_ms <= 1000);
  row('1 scans missing the new price or code', '0', f(scan.stale, 0), 'rebuilds behind scans',
      f(scan.rebuilds, 0), '-', scan.stale === 0);
}
if (build) {
  row('2 snapshot build (ms)', '<= 1000', f(build.build_ms_max, 0), 'search rows read',
      f(build.rows_read_ms, 0), f(build.build_ms_max / build.rows_read_ms), build.build_ms_max <= 1000);
  row('2 snapshot build vs old JSON read (ms)', '-', f(build.build_ms_max, 0), 'product JSON read',
      f(build.baseline_read_ms, 0), f(build.build_ms_max / build.baseline_read_ms), true);
  row('2 snapshot (MB)', '<= 60', f(build.snapshot_MB, 1), 'product JSON held (MB)',
      f(build.baseline_records_MB, 0), f(build.snapshot_MB / build.baseline_records_MB), build.snapshot_MB <= 60);
}
if (memory) {
  row('3 catalogue work peak RSS (MB)', '<= 100', f(memory.peak_rss_MB, 0), 'RSS before',
      f(memory.rss_before_MB, 0), f(memory.peak_rss_MB / memory.rss_before_MB), memory.peak_rss_MB <= 100);
}
if (program) {
  row('3 trelva-pdv peak RSS at start (MB)', '<= 100', f(program.terminal_peak_rss_MB, 0), '-', '-', '-',
      program.terminal_peak_rss_MB <= 100);
  row('5 start to first frame (ms)', '<= 1.3x', f(program.terminal_first_frame_ms, 0), 'empty Quick window',
      f(program.empty_window_first_frame_ms, 0),
      f(program.terminal_first_frame_ms / program.empty_window_first_frame_ms),
      program.terminal_first_frame_ms <= 1.3 * program.empty_window_first_frame_ms);
}
if (storeDay) {
  row('3 trelva-pdv peak RSS through a store day (MB)', '<= 100', f(storeDay.peak_rss_MB, 0),
      'after the first sync', f(storeDay.rss_synced_MB, 0),
      f(storeDay.peak_rss_MB / storeDay.rss_synced_MB), storeDay.peak_rss_MB <= 100);
}
if (sale) {
  row('4 finalize p50 (ms)', '<= 1.5x', f(ms(sale.empty_p50_us)), 'smallest durable commit p50',
      f(ms(sale.commit_p50_us)), f(sale.empty_over_commit_p50), sale.empty_over_commit_p50 <= 1.5);
  row('4 finalize p50 (ms)', '-', f(ms(sale.empty_p50_us)), "the sale's rows written directly p50",
      f(ms(sale.rows_p50_us)), f(sale.empty_over_rows_p50), true);
  row("4 the sale's rows written directly p50 (ms)", '-', f(ms(sale.rows_p50_us)),
      'smallest durable commit p50', f(ms(sale.commit_p50_us)), f(sale.rows_over_commit_p50), true);
  row('4 finalize p50, 100,000 sales (ms)', '<= 1.5x', f(ms(sale.history_p50_us)), 'empty ledger p50',
      f(ms(sale.empty_p50_us)), f(sale.history_over_empty_p50), sale.history_over_empty_p50 <= 1.5);
}
if (shift) {
  row('shift sales dialog: first rows, 2,000 of 100,000 (ms, max)', '<= 50', f(ms(shift.max_us)),
      'whole session read (ms)', f(shift.whole_session_ms), f(ms(shift.max_us) / shift.whole_session_ms),
      ms(shift.max_us) <= 50);
}

const header = ['goal', 'limit', 'figure', 'floor / baseline', 'value', 'ratio', ''];
const widths = header.map((h, i) => Math.max(h.length, ...rows.map((r) => String(r[i]).length)));
const line = (r) => r.map((c, i) => String(c).padEnd(widths[i])).join('  ');
console.log(line(header));
rows.forEach((r) => console.log(line(r)));
