#!/usr/bin/env python3
"""Prints the benchmarks of Google Benchmark JSON files as a table: each benchmark whose
label names a baseline ("baseline BM_...") beside that baseline's time from the same program
and run, and the ratio. Uses the median of repeated runs when there are repetitions, and names
under the table the rows whose repetitions varied by more than 10%. A benchmark whose label
names the row it is the floor of ("floor of BM_...": the same work with nothing of the
engine's around it, a bound the row cannot go below) is no row of its own: the floors follow
in a table of their own, each beside its row's time and the row's multiple of it. A benchmark
that measures its baseline within itself and gives both as counters ("own comparison: <counter>
against <counter>", e.g. bytes on the wire against a raw packet's) follows in a third table.
Exits 1 when a benchmark reported an error, has no baseline and is none, names a baseline
that did not run, or a program ran no benchmark."""
import json
import re
import sys

UNITS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def readable(ns):
    # Compared after rounding to three digits, so that 999.7 us reads 1 ms, not 1e+03 us.
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if float(f"{ns:.3g}") >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def plain_name(name):
    """The benchmark's name and arguments, without the run options Google Benchmark appends."""
    return re.sub(r"/(iterations|repeats|min_time|min_warmup_time|threads|real_time|process_time|manual_time)(:[^/]*)?",
                  "", name)


# Rows whose repetitions vary more than this (coefficient of variation) are named under the
# table: their ratio is not to be trusted to better than that.
NOISY_CV = 0.10


def results_of(path):
    """{run name: (time in ns, label)}, {run name: coefficient of variation of its repetitions},
    the names of the runs that failed and {run name: its JSON entry, counters included}."""
    with open(path) as f:
        data = json.load(f)
    runs, variation, failed, counters = {}, {}, [], {}
    for b in data.get("benchmarks", []):
        name = plain_name(b.get("run_name", b["name"]))
        if b.get("error_occurred"):
            failed.append(f"{name}: {b.get('error_message', 'error')}")
            continue
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "cv":
            variation[name] = b["real_time"]
            continue
        # Repeated runs give aggregates: keep the median; a single run is its own.
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if b.get("run_type") == "iteration" and name in runs:
            continue
        runs[name] = (b["real_time"] * UNITS[b.get("time_unit", "ns")], b.get("label", ""))
        counters[name] = b
    return runs, variation, failed, counters


def print_table(header, rows):
    """A Markdown table, each column as wide as its widest cell."""
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    line = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))


def main(paths):
    rows, floors, own, problems, noisy = [], [], [], [], []
    for path in paths:
        program = path.rsplit("/", 1)[-1].removesuffix(".json")
        runs, variation, failed, entries = results_of(path)
        problems += [f"{program}: {f}" for f in failed]
        if not runs and not failed:
            problems.append(f"{program}: no benchmark ran")
        referenced = {label[len("baseline "):] for _, label in runs.values() if label.startswith("baseline ")}
        for name, (ns, label) in runs.items():
            if label.startswith("floor of "):
                row = label[len("floor of "):]
                if row not in runs:
                    problems.append(f"{program}: {name} is the floor of {row}, which did not run")
                    continue
                row_ns = runs[row][0]
                floors.append((name, readable(ns), row, readable(row_ns), f"{row_ns / ns:.2f}"))
                cv = max(variation.get(name, 0.0), variation.get(row, 0.0))
                if cv > NOISY_CV:
                    noisy.append(f"{name} ({cv:.0%})")
                continue
            if label.startswith("own comparison: "):
                measured, _, base = label[len("own comparison: "):].partition(" against ")
                entry = entries[name]
                if measured not in entry or base not in entry or not entry[base]:
                    problems.append(f"{program}: {name} compares counters {measured} and {base}, "
                                    "which it did not give")
                    continue
                own.append((name, measured, f"{entry[measured]:.4g}", base, f"{entry[base]:.4g}",
                            f"{entry[measured] / entry[base]:.2f}"))
                continue
            if not label.startswith("baseline "):
                if name not in referenced:
                    problems.append(f"{program}: {name} has no baseline and is none")
                continue
            base = label[len("baseline "):]
            if base not in runs:
                problems.append(f"{program}: {name} names baseline {base}, which did not run")
                continue
            base_ns = runs[base][0]
            rows.append((name, readable(ns), base, readable(base_ns), f"{ns / base_ns:.2f}"))
            cv = max(variation.get(name, 0.0), variation.get(base, 0.0))
            if cv > NOISY_CV:
                noisy.append(f"{name} ({cv:.0%})")

    print_table(("benchmark", "time", "baseline", "baseline time", "ratio"), rows)
    if floors:
        print()
        print_table(("floor", "time", "floor of", "its time", "row / floor"), floors)
    if own:
        print()
        print_table(("benchmark", "counter", "value", "its baseline", "baseline value", "ratio"), own)
    if noisy:
        print()
        print(f"Rows whose repeated runs (or their baseline's) varied by more than {NOISY_CV:.0%} "
              "(coefficient of variation): " + ", ".join(noisy) + ".")
    for p in problems:
        print(f"FAILED: {p}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
